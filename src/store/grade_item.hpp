// Scoring items of an activity, each with its score range.
#pragma once

#include <boost/describe/class.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/table.hpp"

namespace grade::store {

struct GradeItem : Table<GradeItem> {
  std::int64_t id = 0;
  std::string acid;
  std::string sort;
  std::string name;
  std::string max_score;
  std::string min_score;
  std::int64_t create_time = 0;
  std::int64_t update_time = 0;
  std::optional<std::int64_t> delete_time;

  static constexpr std::string_view kTable = "kt_ev_grade_item";
  // Lists are not paged: every matching item, the count their number.
  static constexpr std::string_view kOrder = "sort ASC, id ASC";
};
BOOST_DESCRIBE_STRUCT(GradeItem, (), (id, acid, sort, name, max_score, min_score, create_time, update_time,
                                      delete_time))

}  // namespace grade::store
