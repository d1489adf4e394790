/*
 * Judges from the environment, and if need be from one trial connection, whether a window can be
 * shown, and words the failure for the user. Variables are tested first, so an X server is
 * contacted only when they leave xcb as the choice. Their values are held as views into the
 * environment, which must not change during a check.
 */
#include "DisplayCheck.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <string_view>

namespace {

std::string_view Variable(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The platform Qt tries first: the first of QT_QPA_PLATFORM's list
// ("wayland;xcb"), without its options ("vnc:size=800x600").
std::string_view FirstPlatform()
{
    // Without a ';' or ':' find gives npos, and substr then keeps the whole text.
    std::string_view platforms = Variable("QT_QPA_PLATFORM");
    std::string_view first = platforms.substr(0, platforms.find(';'));
    return first.substr(0, first.find(':'));
}

// Connects as Qt's xcb plugin would, and lets go at once.
bool XServerAnswers(std::string_view display)
{
    xcb_connection_t* connection = xcb_connect(std::string(display).c_str(), nullptr);
    bool answers = xcb_connection_has_error(connection) == 0;
    // xcb_connect returns an object even on failure, which must be released too.
    xcb_disconnect(connection);
    return answers;
}

} // namespace

std::optional<std::string> MissingDisplay()
{
    std::string_view platform = FirstPlatform();
    if (!platform.empty() && platform != "xcb")
        return std::nullopt;
    // An explicit xcb skips this test: it needs DISPLAY even in a Wayland session.
    if (platform.empty() && !Variable("WAYLAND_DISPLAY").empty())
        return std::nullopt;
    std::string_view display = Variable("DISPLAY");
    if (display.empty())
        return std::string("DISPLAY is not set");
    if (!XServerAnswers(display))
        return "the X display " + std::string(display) + " cannot be reached";
    return std::nullopt;
}

std::optional<std::string> NoDisplayMessage()
{
    std::optional<std::string> missing = MissingDisplay();
    if (!missing)
        return std::nullopt;
    return "no display to show the panel on: " + *missing +
           "; run it in a graphical session, over ssh -X, as 'xvfb-run iopanel', or with "
           "QT_QPA_PLATFORM=offscreen for a test";
}
