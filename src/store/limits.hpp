// Page sizes with a meaning beyond their size, as the system has always asked for them. Limits reach the
// record operations as request text, so these are texts too.
#pragma once

#include <string_view>

namespace grade::store {

// The spreadsheet exports' page size: the newest this many rows. GetList2 reads it as "an export" and
// leaves its keyword filter out at exactly this limit.
inline constexpr std::string_view kExportLimit = "10000";
// All the judges of an activity on a judge terminal's list.
inline constexpr std::string_view kTerminalJudgesLimit = "10000";
// All the rounds, players or judges of an activity: the show's lists, and the players a ranking appends.
inline constexpr std::string_view kAllRowsLimit = "11111";
// All the score records of the player on stage.
inline constexpr std::string_view kAllScoresLimit = "111111";
// All the judges a refresh notice goes to.
inline constexpr std::string_view kAllJudgesLimit = "1111111111";
// All the score records of a round in the organiser's full view and its workbook.
inline constexpr std::string_view kRoundRecordsLimit = "1000000";
// Enough rows to tell whether there are any.
inline constexpr std::string_view kAnyRowLimit = "10";

}  // namespace grade::store
