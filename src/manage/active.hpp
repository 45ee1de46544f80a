// Activity endpoints.
#pragma once

#include "http/context.hpp"

namespace grade::manage {

struct Active {
  static void Html(http::Context& ctx);
};

}  // namespace grade::manage
