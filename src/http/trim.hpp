// Optional whitespace around a header value or one of its parts: spaces and tabs only.
#pragma once

#include <string_view>

namespace grade::http {

inline std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace grade::http
