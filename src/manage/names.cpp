#include "manage/names.hpp"

#include <array>

namespace grade::manage {

namespace {

// The length of the white space character at the front of text, 0 when there is none.
std::size_t SpaceAt(std::string_view text) {
  if (text.empty()) return 0;
  const auto c = static_cast<unsigned char>(text[0]);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  // U+00A0, U+1680, U+2000–U+200A, U+2028, U+2029, U+202F, U+205F, U+3000, U+FEFF in UTF-8.
  static constexpr std::array<std::string_view, 19> kSpaces{
      "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84",
      "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
      "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80", "\xEF\xBB\xBF"};
  for (auto space : kSpaces)
    if (text.starts_with(space)) return space.size();
  return 0;
}

std::size_t SpaceBefore(std::string_view text) {
  for (std::size_t n = 1; n <= 3 && n <= text.size(); ++n)
    if (SpaceAt(text.substr(text.size() - n)) == n) return n;
  return 0;
}

}  // namespace

std::string_view TrimBlank(std::string_view text) {
  while (auto n = SpaceAt(text)) text.remove_prefix(n);
  while (auto n = SpaceBefore(text)) text.remove_suffix(n);
  return text;
}

bool IsBlank(std::string_view text) { return TrimBlank(text).empty(); }

}  // namespace grade::manage
