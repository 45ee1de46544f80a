// Round endpoints. List, detail and create-or-update are the shared record shapes (routes.cpp).
#pragma once

#include "http/context.hpp"

namespace grade::manage {

struct Grade {
  // Players, captions and scores of the round stay.
  static void Del(http::Context& ctx);
};

}  // namespace grade::manage
