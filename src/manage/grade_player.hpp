// Player endpoints: the players of one round, their import template and spreadsheet import. List,
// detail, create-or-update and delete are the shared record shapes (routes.cpp).
#pragma once

#include "http/context.hpp"

namespace grade::manage {

struct GradePlayer {
  // Every player of the round and every score record of the round.
  static void Clear(http::Context& ctx);
  // The import template: "排序" and the round's non-empty captions.
  static void XlsxDemo(http::Context& ctx);
  static void Import(http::Context& ctx);
};

}  // namespace grade::manage
