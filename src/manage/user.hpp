// System endpoints: ending the process and the maker's version information.
#pragma once

#include "http/context.hpp"

namespace grade::manage {

struct User {
  // Ends the process at once with status 1; no answer is written.
  static void Exit(http::Context& ctx);
  // Asks the maker's online service of the configured environment for the latest version; data null when
  // it cannot be reached.
  static void LastVersion(http::Context& ctx);
};

}  // namespace grade::manage
