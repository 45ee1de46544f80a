// Scoring settings of an activity and its custom style sheets.
#pragma once

#include "http/context.hpp"

namespace grade::manage {

struct GradeSetting {
  // The activity's settings, created with the defaults at the first read.
  static void Detail(http::Context& ctx);
  // Updates the settings, then the live screens reload. The mode cannot change once scores exist.
  static void Edit(http::Context& ctx);
  static void GetDiyCss(http::Context& ctx);
  static void EditDiyCss(http::Context& ctx);
};

}  // namespace grade::manage
