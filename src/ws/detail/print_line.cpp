/*
 * Joins text and newline in one buffer for a single fwrite, then flushes stdout right away.
 */
#include "ws/detail/print_line.hpp"

#include <cstdio>
#include <string>

namespace grade::ws::detail {

void PrintLine(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace grade::ws::detail
