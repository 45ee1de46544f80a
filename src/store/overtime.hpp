// The performance timer: an activity's time per performance (0: no timer), a column of its settings row
// that the settings record does not carry, and each player's overtime in a round, kept as a plain note
// beside the result (it changes no total).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "store/table.hpp"

namespace grade::store {

// The most seconds a performance may be given.
inline constexpr std::int64_t kMostTimerSeconds = 3600;

struct Overtime {
  std::int64_t player_id = 0;
  std::int64_t limit_seconds = 0;  // the time the player was given
  std::int64_t used_seconds = 0;   // the time the performance took
};

struct Overtimes {
  static DbResult<std::int64_t> TimerSeconds(std::string_view acid);
  static DbResult<void> SetTimerSeconds(std::string_view acid, std::int64_t seconds);
  // The player's time in the round: kept when over the limit (replacing an earlier one), else any earlier
  // record goes (the player performed again within the time).
  static DbResult<void> Record(std::string_view acid, std::string_view grade_id, std::string_view player_id,
                               std::int64_t limit_seconds, std::int64_t used_seconds);
  // The round's players over time, in player order.
  static DbResult<std::vector<Overtime>> OfRound(std::string_view grade_id);
};

}  // namespace grade::store
