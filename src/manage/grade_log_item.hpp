// Item score endpoints: the item scores of one score record and their correction.
#pragma once

#include "http/context.hpp"

namespace grade::manage {

struct GradeLogItem {
  static void GetList(http::Context& ctx);
  // Replaces item scores from the encrypted object "item_score" (item id to score), recomputes the record's
  // total as their exact decimal sum, then the live screens reload.
  static void Edit(http::Context& ctx);
};

}  // namespace grade::manage
