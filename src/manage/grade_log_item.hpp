// Item score endpoints: the correction of one score record's item scores. Their list is the shared record
// shape (routes.cpp).
#pragma once

#include "http/context.hpp"

namespace grade::manage {

struct GradeLogItem {
  // Replaces item scores from the encrypted object "item_score" (item id to score), recomputes the record's
  // total as their exact decimal sum, then the live screens reload.
  static void Edit(http::Context& ctx);
};

}  // namespace grade::manage
