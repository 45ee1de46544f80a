// The changes' form on the wire: per change its number, its commit time (the primary's clock, in ms) and
// its changeset, each length-prefixed, integers big-endian.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "standby/feed.hpp"

namespace grade::standby {

std::string EncodeChanges(const std::vector<Change>& changes);
// No value when the bytes are not whole frames.
std::optional<std::vector<Change>> DecodeChanges(std::string_view bytes);

}  // namespace grade::standby
