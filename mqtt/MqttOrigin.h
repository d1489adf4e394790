#pragma once

// What zelmqtt's views of the backplane record their changes as in the
// trace (ChangeEvent.h): the commands it carries out are zelmqtt's.

#include "ChangeEvent.h"

namespace mqtt {

inline constexpr backplane::ChangeOrigin kMqttOrigin{backplane::ChangeSource::Mqtt, {}};

} // namespace mqtt
