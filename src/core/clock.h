// The program's clock under the core's name: the clock is a platform
// primitive (platform/clock.h), and core code keeps calling it core::clock.
#pragma once

#include "platform/clock.h"

namespace core {
namespace clock = platform::clock;
}  // namespace core
