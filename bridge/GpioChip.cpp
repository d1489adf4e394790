/*
 * Finds a GPIO chip through libgpiod and resolves rack entries to its lines, each given by offset
 * or by name. The lines handed out belong to the open chip handle, so they must not be used once
 * the GpioChip that owns it is gone.
 */
#include "GpioChip.h"

#include <gpiod.h>

namespace bridge {

std::optional<GpioChip> GpioChip::Open(const std::string& chip)
{
    gpiod_chip* opened = ::gpiod_chip_open_lookup(chip.c_str());
    // errno stays as the lookup left it, for the caller's message.
    if (opened == nullptr)
        return std::nullopt;
    return GpioChip(opened);
}

void GpioChip::Close::operator()(gpiod_chip* chip) const
{
    ::gpiod_chip_close(chip);
}

std::string GpioChip::Name() const
{
    return ::gpiod_chip_name(chip_.get());
}

std::string GpioChip::Text() const
{
    return Name() + " (" + ::gpiod_chip_label(chip_.get()) + ")";
}

gpiod_line* GpioChip::Line(const GpioLineRef& ref, std::string& problem) const
{
    unsigned lineCount = ::gpiod_chip_num_lines(chip_.get());
    if (const unsigned* offset = std::get_if<unsigned>(&ref.line)) {
        // Offsets count from 0: with 8 lines, 7 is looked up and 8 is refused.
        if (*offset >= lineCount) {
            problem = "line " + ref.Text() + " is beyond chip " + Text() + ", whose lines are 0 to " +
                      std::to_string(lineCount - 1);
            return nullptr;
        }
        gpiod_line* line = ::gpiod_chip_get_line(chip_.get(), *offset);
        if (line == nullptr)
            problem = "line " + ref.Text() + " of chip " + Text() + " cannot be had";
        return line;
    }
    gpiod_line* line = ::gpiod_chip_find_line(chip_.get(), std::get<std::string>(ref.line).c_str());
    if (line == nullptr)
        problem = "chip " + Text() + " has no line named " + ref.Text();
    return line;
}

} // namespace bridge
