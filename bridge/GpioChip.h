#pragma once

// An open GPIO chip, found as the rack file names it (its label, its name
// such as gpiochip0, or its path), and the rack entries' lines on it.

#include "GpioSlot.h"

#include <memory>
#include <optional>
#include <string>

struct gpiod_chip;
struct gpiod_line;

namespace bridge {

class GpioChip {
public:
    // nullopt with errno when no chip has that label, name or path, or
    // it cannot be opened.
    static std::optional<GpioChip> Open(const std::string& chip);

    gpiod_chip* Get() const { return chip_.get(); }
    // "gpiochip1 (gpio-sim.0-node0)", for messages.
    std::string Text() const;
    std::string Name() const;

    // The line of a rack entry; nullptr with why in problem when the chip
    // has no line of that name, or too few lines for the offset.
    gpiod_line* Line(const GpioLineRef& ref, std::string& problem) const;

private:
    struct Close {
        void operator()(gpiod_chip* chip) const;
    };
    explicit GpioChip(gpiod_chip* chip) : chip_(chip) {}

    std::unique_ptr<gpiod_chip, Close> chip_;
};

} // namespace bridge
