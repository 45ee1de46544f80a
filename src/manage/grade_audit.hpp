// The audit trail of score changes: listed with filters and exported as a workbook.
#pragma once

#include "http/context.hpp"

namespace grade::manage {

struct GradeAudit {
  // One page, newest first (acid required; grade_id, player_id, judges_id, from and to in Unix seconds).
  static void GetList(http::Context& ctx);
  // The same filters, up to the newest 10,000 rows, as "审计记录.xlsx".
  static void Export(http::Context& ctx);
};

}  // namespace grade::manage
