/*
 * Checks text normalisation against a table of raw inputs and exact results.
 */
#include <gtest/gtest.h>

#include "ws/detail/text.hpp"

namespace grade::ws::detail {
namespace {

TEST(NormaliseText, CrLfAndWhiteSpace) {
  struct Case {
    const char* raw;
    const char* text;
  };
  // Trimming covers Unicode spaces as well as ASCII ones; inside the text CR LF becomes one space,
  // while a lone CR stays.
  const Case cases[] = {
      {" ping\r\n", "ping"},
      {"\t\v\f ping \r", "ping"},
      {"a\r\nb", "a b"},
      {"a\rb\n", "a\rb"},
      {"\r\n\r\n", ""},
      {"\xE3\x80\x80{}\xE2\x80\xA8", "{}"},  // ideographic space, line separator
      {"\xC2\xA0", ""},
      {"\xE4\xB8\xAD", "\xE4\xB8\xAD"},  // 中: no space inside
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(NormaliseText(c.raw), c.text);
  }
}

}  // namespace
}  // namespace grade::ws::detail
