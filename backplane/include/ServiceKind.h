#pragma once

// The kinds of program that serve a backplane, one of each at a time
// (ServiceClaim.h). Apart from the claim, so that the image's layout can
// hold a record per kind without reaching up to the face.

#include <cstddef>
#include <cstdint>

namespace backplane {

enum class ServiceKind : std::uint8_t { ModbusServer, Bridge, Mqtt, Web };
inline constexpr std::size_t kServiceKindCount = 4;

} // namespace backplane
