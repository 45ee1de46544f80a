// Score record endpoints: listing, correction, deletion, the round's ranking and the two exports.
#pragma once

#include "http/context.hpp"

namespace grade::manage {

struct GradeLog {
  // Filtered, paged listing joined with player columns, judge and round names; count of all matches.
  static void GetList(http::Context& ctx);
  static void Detail(http::Context& ctx);
  // Sets a record's total, then the live screens reload.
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
