// Scoring-item endpoints. Items are locked once the activity has score data. List, detail and
// create-or-update are the shared record shapes (routes.cpp).
#pragma once

#include <string>

#include "http/context.hpp"

namespace grade::manage {

struct GradeItem {
  // Whether items may be added or changed: not once a score record exists (answered as refused).
  static bool Editable(http::Context& ctx, const std::string& acid);
  // Refused once an item score exists.
  static void Del(http::Context& ctx);
};

}  // namespace grade::manage
