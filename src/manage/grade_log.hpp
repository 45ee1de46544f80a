// Score record endpoints: correction, deletion, the round's ranking and the two exports. The listing and
// the detail are the shared record shapes (routes.cpp).
#pragma once

#include <optional>
#include <string>

#include "http/context.hpp"
#include "store/score_rules.hpp"

namespace grade::manage {

// The rules an organiser's correction of the score record id must meet: those of the record's activity,
// or none when there is no such live record (correcting it changes nothing, as ever). False once a
// storage error has been answered.
bool CorrectionRules(http::Context& ctx, const std::string& id, std::optional<store::ScoreRules>& rules);

struct GradeLog {
  // Sets a record's total, then the live screens reload. A total the activity's rules refuse is answered
  // store::kScoreRefused and nothing changes.
  static void Edit(http::Context& ctx);
  // Deletes one record (its item scores stay), then the live screens reload.
  static void Del(http::Context& ctx);
  // Deletes every score record of a round (item scores stay), then the live screens reload.
  static void Clear(http::Context& ctx);
  static void Rank(http::Context& ctx);
  // The ranking as the workbook "选手排名.xlsx".
  static void ExportRank(http::Context& ctx);
  // The round's newest 10000 records as the workbook "详细记录.xlsx".
  static void ExportGetList(http::Context& ctx);
};

}  // namespace grade::manage
