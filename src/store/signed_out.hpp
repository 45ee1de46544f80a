// Organiser sessions that were signed out, kept until they would have ended: a signed-out cookie must not
// sign anyone in again, after a restart either.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "store/database.hpp"

namespace grade::store {

class SignedOutSessions {
 public:
  // Those not yet ended at now (Unix seconds), session id to end; ended ones are deleted.
  static DbResult<std::map<std::string, std::int64_t, std::less<>>> Live(std::int64_t now);
  // Keeps one (its id and end), deleting those ended at now.
  static DbResult<void> Add(std::string_view sid, std::int64_t end, std::int64_t now);
};

}  // namespace grade::store
