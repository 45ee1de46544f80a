// Header values and their parts: optional whitespace around them (spaces and tabs only), and names that
// compare without regard to ASCII case.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace grade::http {

inline std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

inline std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace grade::http
