// Players (contestants) of one round, with five free columns captioned per round.
#pragma once

#include <boost/describe/class.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/table.hpp"

namespace grade::store {

struct GradePlayer : Table<GradePlayer> {
  std::int64_t id = 0;
  std::string acid;
  std::string grade_id;
  std::string sort;
  std::string img;
  std::string column_1;
  std::string column_2;
  std::string column_3;
  std::string column_4;
  std::string column_5;
  std::int64_t create_time = 0;
  std::int64_t update_time = 0;
  std::optional<std::int64_t> delete_time;

  static constexpr std::string_view kTable = "kt_ev_grade_player";
  // Sort only: players with equal sort come in the database's order.
  static constexpr std::string_view kOrder = "sort ASC";
};
BOOST_DESCRIBE_STRUCT(GradePlayer, (),
                      (id, acid, grade_id, sort, img, column_1, column_2, column_3, column_4, column_5,
                       create_time, update_time, delete_time))

}  // namespace grade::store
