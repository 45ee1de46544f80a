#pragma once

#include "http/context.hpp"

namespace grade::manage {

// A liveness probe for the management page.
struct TestApi {  // the class "Test": C++ reserves a same-named member for constructors
  static void Test(http::Context& ctx);
};

}  // namespace grade::manage
