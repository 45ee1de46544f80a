// Switches of the terminal pages: one record for the whole installation.
#pragma once

#include "http/context.hpp"

namespace grade::manage {

struct ClientSetting {
  // The installation's switches, created with the defaults at the first read.
  static void Detail(http::Context& ctx);
  static void Edit(http::Context& ctx);
};

}  // namespace grade::manage
