// The machine's addresses, for links that phones on the venue network can open.
#pragma once

#include <string>
#include <vector>

namespace grade {

// Non-loopback IPv4 addresses of the interfaces that are up, in interface order.
std::vector<std::string> NetworkAddresses();

}  // namespace grade
