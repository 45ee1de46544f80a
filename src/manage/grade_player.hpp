// Player endpoints: the players of one round, their import template and spreadsheet import.
#pragma once

#include "http/context.hpp"

namespace grade::manage {

struct GradePlayer {
  static void GetList(http::Context& ctx);
  static void Detail(http::Context& ctx);
  // Create (no id) or update, then the judge terminals and the big screen reload.
  static void Edit(http::Context& ctx);
  // One player and its score records.
  static void Del(http::Context& ctx);
  // Every player of the round and every score record of the round.
  static void Clear(http::Context& ctx);
  // The import template: "排序" and the round's non-empty captions.
  static void XlsxDemo(http::Context& ctx);
  static void Import(http::Context& ctx);
};

}  // namespace grade::manage
