// The organiser's view of a round's results beyond the two fixed exports: the complete results workbook,
// and the records of rounds that were deleted while they held scores (they stay listed, ranked, exported).
#pragma once

#include "http/context.hpp"

namespace grade::manage {

struct GradeLogFull {
  // "完整成绩表.xlsx": per player every judge's score and item scores and the total (numeric cells with the
  // activity's decimals), and every record with its times as dates. Deleted rounds too.
  static void ExportFull(http::Context& ctx);
  // Deleted rounds of an activity that still hold live score records: id, name, number of records.
  static void KeptRounds(http::Context& ctx);
  // The ranking of a round as gradeLog/rank gives it, for a deleted round too; each row adds "num", the
  // player's number of live score records.
  static void KeptRank(http::Context& ctx);
};

}  // namespace grade::manage
