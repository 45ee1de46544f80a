/*
 * Reads two numeric limits from the settings through one shared range check. The first bad value
 * ends the reading, so the caller gets either both limits or one message.
 */
#include "app/venue_limits.hpp"

#include "host/numbers.hpp"
#include "host/settings.hpp"
#include "http/connection_limit.hpp"

namespace grade::app {

namespace {

constexpr std::int64_t kMostAllowed = 1000000;

// An empty text gives the fallback, which is not range checked. "0", "1000001" or a text that is
// no integer gives an error naming the setting and quoting the text.
boost::system::result<std::size_t, std::string> Count(const char* name, std::size_t fallback) {
  const auto text = Env(name);
  if (text.empty()) return fallback;
  auto value = ParseInteger(text);
  if (!value || *value < 1 || *value > kMostAllowed)
    return std::string(name) + ": \"" + text + "\" 不是 1 到 " + std::to_string(kMostAllowed) + " 之间的整数";
  return static_cast<std::size_t>(*value);
}

}  // namespace

boost::system::result<VenueLimits, std::string> ReadVenueLimits() {
  VenueLimits limits;
  auto connections = Count("GRADE_CONNECTIONS_PER_ADDRESS", http::ConnectionLimit::kDefaultPerAddress);
  if (!connections) return connections.error();
  limits.connections_per_address = *connections;
  auto devices = Count("GRADE_AUDIENCE_DEVICES_PER_HOUR", live::kDefaultDevicesPerHour);
  if (!devices) return devices.error();
  limits.audience.devices_per_hour = *devices;
  return limits;
}

}  // namespace grade::app
