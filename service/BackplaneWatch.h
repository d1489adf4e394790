#pragma once

// Whether the backplane file that a long-running program (zelsim serve,
// zelbridge, zelmqtt) keeps using is still the one every other program
// opens. Once the path names another file, or none, or the file was cut
// short or written over, what the program changes in it reaches no other
// program: it must say so and stop rather than answer for a file nobody
// sees (FileLeftPolicy.h).

#include "Backplane.h"

#include <sys/types.h>

#include <optional>
#include <string>

namespace service {

class BackplaneWatch {
public:
    // Takes the file's size now, just after the backplane was opened and
    // checked, as the size it must keep.
    explicit BackplaneWatch(const backplane::Backplane& backplane);

    // nullopt while the handle's file is still the one its path names, of
    // its size, with a sound header; otherwise what became of it, as the end
    // of a sentence that starts with the path: "was removed". One lstat().
    std::optional<std::string> FileLeft() const;

private:
    const backplane::Backplane& backplane_;
    off_t size_ = 0;
};

} // namespace service
