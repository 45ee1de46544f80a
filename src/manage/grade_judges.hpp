// Judge endpoints: the judges of an activity, their import template and spreadsheet import.
#pragma once

#include "http/context.hpp"

namespace grade::manage {

struct GradeJudges {
  static void GetList(http::Context& ctx);
  static void Detail(http::Context& ctx);
  // Create (no id) or update, then the judge terminals and the big screen reload.
  static void Edit(http::Context& ctx);
  // One judge and its score records.
  static void Del(http::Context& ctx);
  // Every judge of the activity and every score of the activity.
  static void Clear(http::Context& ctx);
  // The import template: "排序", "评委名称".
  static void XlsxDemo(http::Context& ctx);
  static void Import(http::Context& ctx);
};

}  // namespace grade::manage
