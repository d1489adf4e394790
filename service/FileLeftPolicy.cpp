/*
 * Hands the message to tool::DieFailure, which must not return because StopForLeftFile is
 * [[noreturn]].
 */
#include "FileLeftPolicy.h"

#include "Die.h"

namespace service {

void StopForLeftFile(const std::string& path, const std::string& left, const char* why)
{
    tool::DieFailure("backplane %s %s; stopping, as %s", path.c_str(), left.c_str(), why);
}

} // namespace service
