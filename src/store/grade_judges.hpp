// Judges of an activity; a judge's id is what the judge terminal signs in and scores with.
#pragma once

#include <boost/describe/class.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/table.hpp"

namespace grade::store {

struct GradeJudges : Table<GradeJudges> {
  std::int64_t id = 0;
  std::string acid;
  std::string sort;
  std::string img;
  std::string info;  // display name
  std::int64_t create_time = 0;
  std::int64_t update_time = 0;
  std::optional<std::int64_t> delete_time;

  static constexpr std::string_view kTable = "kt_ev_grade_judges";
  static constexpr std::string_view kOrder = "sort ASC, id ASC";

  static constexpr bool kDelTakesScores = true;

  // Both run in one transaction (a savepoint inside an open one): a failing step deletes nothing and
  // its error is returned.
  // Deletes the matching judges with the score records and item scores whose judges_id is the
  // conditions' id entry (none without one). A failed delete of the judges is logged.
  static DbResult<void> Del(const Conditions& conditions);
  // Deletes the matching judges with every score record and item score of the conditions' acid.
  static DbResult<void> Clear(const Conditions& conditions);
};
BOOST_DESCRIBE_STRUCT(GradeJudges, (), (id, acid, sort, img, info, create_time, update_time, delete_time))

}  // namespace grade::store
