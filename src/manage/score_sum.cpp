/*
 * Turns a JSON item score into text and feeds that text into a running decimal total. AddItemScore
 * takes its numbers through ItemScoreText, so the total is built from the same digits as are
 * stored.
 */
#include "manage/score_sum.hpp"

#include <array>
#include <charconv>

#include "host/json_text.hpp"

namespace grade::manage {

std::string ItemScoreText(const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::string:
      return std::string(value.get_string());
    case boost::json::kind::int64:
      return std::to_string(value.get_int64());
    case boost::json::kind::uint64:
      return std::to_string(value.get_uint64());
    case boost::json::kind::double_: {
      // Fixed notation with the shortest digits that read back as the same double: never an exponent.
      std::array<char, 512> buffer;
      // The longest double needs about 330 characters in this form, so 512 is enough.
      auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value.get_double(),
                                     std::chars_format::fixed);
      if (ec != std::errc()) return {};
      return std::string(buffer.data(), end);
    }
    case boost::json::kind::bool_:
      return value.get_bool() ? "true" : "false";
    case boost::json::kind::null:
      return {};
    default: {
      auto text = json::Write(value);
      return text ? std::move(*text) : std::string();
    }
  }
}

void AddItemScore(DecimalSum& total, const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::string:
    case boost::json::kind::int64:
    case boost::json::kind::uint64:
    case boost::json::kind::double_:
      // Text, not a double, goes in: 0.1 and 0.2 add up to 0.3.
      total.Add(ItemScoreText(value));
      break;
    case boost::json::kind::bool_:
      // Its stored text "true" is no number, so 1 is added in its place.
      if (value.get_bool()) total.Add("1");
      break;
    default:
      break;
  }
}

}  // namespace grade::manage
