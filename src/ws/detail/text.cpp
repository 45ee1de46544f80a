/*
 * Cleans incoming text in two passes: a copy that turns CR LF pairs into spaces, then a view of
 * that copy narrowed from both ends, one white space character at a time.
 */
#include "ws/detail/text.hpp"

#include <array>

namespace grade::ws::detail {
namespace {

// UTF-8 forms of the white space characters beyond ASCII.
constexpr std::array<std::string_view, 18> kWideSpaces = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
};
constexpr std::string_view kIdeographicSpace = "\xE3\x80\x80";

bool IsAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Length of the white space character at the front of s, 0 when there is none.
std::size_t LeadingSpace(std::string_view s) {
  if (s.empty()) return 0;
  if (IsAsciiSpace(s.front())) return 1;
  if (s.starts_with(kIdeographicSpace)) return kIdeographicSpace.size();
  for (auto wide : kWideSpaces)
    if (s.starts_with(wide)) return wide.size();
  return 0;
}

// Each wide pattern begins with a UTF-8 lead byte, so in valid text a match is a whole character,
// not the tail of another.
std::size_t TrailingSpace(std::string_view s) {
  if (s.empty()) return 0;
  if (IsAsciiSpace(s.back())) return 1;
  if (s.ends_with(kIdeographicSpace)) return kIdeographicSpace.size();
  for (auto wide : kWideSpaces)
    if (s.ends_with(wide)) return wide.size();
  return 0;
}

}  // namespace

std::string NormaliseText(std::string_view raw) {
  std::string text;
  text.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // A lone CR or LF stays here and goes only when trimmed at an edge: "\r\na\nb\r" becomes "
    // a\nb\r", then "a\nb".
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') {
      text += ' ';
      ++i;
    } else {
      text += raw[i];
    }
  }
  std::string_view view = text;
  while (auto n = LeadingSpace(view)) view.remove_prefix(n);
  while (auto n = TrailingSpace(view)) view.remove_suffix(n);
  // Copied out because view points into the local text.
  return std::string(view);
}

}  // namespace grade::ws::detail
