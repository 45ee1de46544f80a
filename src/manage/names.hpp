// The names that players and judges must have, however they are made: by the page's forms, the API or an
// import.
#pragma once

#include <string_view>

namespace grade::manage {

// Nothing but white space: ASCII, the no-break and ideographic spaces and the other Unicode spaces a
// spreadsheet cell or a pasted name may carry.
bool IsBlank(std::string_view text);
// The text without the white space IsBlank knows at either end.
std::string_view TrimBlank(std::string_view text);

// The field a record cannot be without, and the answer to its absence.
struct NameRule {
  std::string_view key;
  std::string_view missing;
};
inline constexpr NameRule kPlayerName{"column_1", "选手的字段 1 不能为空"};
inline constexpr NameRule kJudgeName{"info", "评委名称不能为空"};

// The code of a request that needs the organiser's confirmation (sent again with "confirm" = 1).
inline constexpr int kNeedsConfirm = -11;

}  // namespace grade::manage
