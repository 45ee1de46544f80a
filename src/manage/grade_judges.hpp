// Judge endpoints: the judges of an activity, their import template and spreadsheet import. List,
// detail, create-or-update and delete are the shared record shapes (routes.cpp).
#pragma once

#include "http/context.hpp"

namespace grade::manage {

struct GradeJudges {
  // Every judge of the activity and every score of the activity.
  static void Clear(http::Context& ctx);
  // The import template: "排序", "评委名称".
  static void XlsxDemo(http::Context& ctx);
  static void Import(http::Context& ctx);
};

}  // namespace grade::manage
