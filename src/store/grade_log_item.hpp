// Item scores: one judge's score for one scoring item, under one score record.
#pragma once

#include <boost/describe/class.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/table.hpp"

namespace grade::store {

struct GradeLogItem : Table<GradeLogItem> {
  std::int64_t id = 0;
  std::string acid;
  std::string item_name;  // computed: the item's name
  std::string max_score;  // computed: the item's range
  std::string min_score;  // computed
  std::string item_id;
  std::string grade_log_id;
  std::string grade_id;
  std::string player_id;
  std::string judges_id;
  std::string score;  // kept exactly as stored
  std::int64_t create_time = 0;
  std::int64_t update_time = 0;
  std::optional<std::int64_t> delete_time;

  static constexpr std::string_view kTable = "kt_ev_grade_log_item";
  static constexpr std::string_view kOrder = "id ASC";
  static constexpr std::array<std::string_view, 3> kComputed{"item_name", "max_score", "min_score"};

  // Lists are not paged. Create stores the field map's values in their text form (numbers in decimal or
  // shortest form).
  // Fills the item's name and range from the live scoring item; left empty when there is none.
  static DbResult<void> AfterFind(GradeLogItem& item);
  // The live item scores a judge gave a player (GetList with those two conditions), found through the
  // judge's score records, live and deleted, rather than an index of the item scores by judge.
  static ListResult<GradeLogItem> OfJudge(const std::string& player_id, const std::string& judges_id);
};
BOOST_DESCRIBE_STRUCT(GradeLogItem, (),
                      (id, acid, item_name, max_score, min_score, item_id, grade_log_id, grade_id, player_id,
                       judges_id, score, create_time, update_time, delete_time))

}  // namespace grade::store
