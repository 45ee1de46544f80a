// Start-up step of what one untrusted address may take of the server: connections at once and new
// audience devices an hour, read from the settings.
#pragma once

#include <boost/system/result.hpp>

#include <cstddef>
#include <string>

#include "live/grade_audience.hpp"

namespace grade::app {

struct VenueLimits {
  std::size_t connections_per_address = 0;
  live::AudienceLimits audience;
};

// GRADE_CONNECTIONS_PER_ADDRESS (default 64) and GRADE_AUDIENCE_DEVICES_PER_HOUR (default 3): whole
// numbers from 1; anything else is the error, and the process ends with status 1.
boost::system::result<VenueLimits, std::string> ReadVenueLimits();

}  // namespace grade::app
