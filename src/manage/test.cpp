#include "manage/test.hpp"

#include <cstdio>

namespace grade::manage {

// Writes to standard output only; the reply goes out as 200 with an empty body.
void TestApi::Test(http::Context&) {
  std::fputs("!!!!!!\n", stdout);
  std::fflush(stdout);
}

}  // namespace grade::manage
