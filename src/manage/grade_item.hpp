// Scoring-item endpoints. Items are locked once the activity has score data.
#pragma once

#include "http/context.hpp"

namespace grade::manage {

struct GradeItem {
  static void GetList(http::Context& ctx);
  static void Detail(http::Context& ctx);
  // Create (no id) or update; refused once a score record exists.
  static void Edit(http::Context& ctx);
  // Refused once an item score exists.
  static void Del(http::Context& ctx);
};

}  // namespace grade::manage
