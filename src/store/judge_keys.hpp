// Each judge's private key: the judge's link carries it, and a terminal outside the trusted addresses
// signs in and scores only with it. Kept in its own column, outside the judge record, so that no listing,
// push or export of judges can carry it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/database.hpp"

namespace grade::store {

struct JudgeKey {
  std::int64_t judges_id = 0;
  std::string key;
};

class JudgeKeys {
 public:
  // The key of a live judge; no value for an unknown or deleted judge. A judge without a key (inserted
  // with the trigger dropped) gets one here.
  static DbResult<std::optional<std::string>> Of(std::string_view judges_id);
  // Keys of the activity's live judges, in the judges' listing order.
  static DbResult<std::vector<JudgeKey>> ForActivity(std::string_view acid);
  // A new key for a live judge; the old one stops working at once. No value for an unknown judge.
  static DbResult<std::optional<std::string>> Renew(std::string_view judges_id);
  // Constant-time comparison, so that a guess learns nothing from how long the refusal took.
  static bool Matches(std::string_view stored, std::string_view given);
};

}  // namespace grade::store
