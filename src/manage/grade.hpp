// Round endpoints.
#pragma once

#include "http/context.hpp"

namespace grade::manage {

struct Grade {
  static void GetList(http::Context& ctx);
  static void Detail(http::Context& ctx);
  // Create (no id) or update.
  static void Edit(http::Context& ctx);
  static void Del(http::Context& ctx);
};

}  // namespace grade::manage
