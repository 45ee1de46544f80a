// Appearance of the judge rank page of one activity, created with its defaults at the first read.
#pragma once

#include <boost/describe/class.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/table.hpp"

namespace grade::store {

struct GradeSkinH5Rank {
  std::int64_t id = 0;
  std::string acid;
  std::string bg_horizontal;
  std::string bg_vertical;
  std::string rank_size;
  std::string rank_color;
  std::string rank_weight;
  std::string title_size;
  std::string title_color;
  std::string title_weight;
  std::string player_size;
  std::string player_color;
  std::string player_weight;
  std::string score_size;
  std::string score_color;
  std::string score_weight;
  std::string sort_size;
  std::string sort_color;
  std::string sort_weight;
  std::int64_t create_time = 0;
  std::int64_t update_time = 0;
  std::optional<std::int64_t> delete_time;

  static constexpr std::string_view kTable = "kt_ev_grade_skin_h5_rank";
  static constexpr std::string_view kOrder = "id ASC";

  static std::string_view TableName() { return kTable; }
  // The activity's row, created from {acid} with the defaults when missing (a failed insert is logged).
  static DbResult<GradeSkinH5Rank> Detail(const Value& acid);
  // Every column from the map when present, else its default.
  static DbResult<GradeSkinH5Rank> Create(const Fields& fields);
  static DbResult<void> Edit(const Conditions& conditions, const Values& values);
  // Not paged; the count is their number.
  static ListResult<GradeSkinH5Rank> GetList(const Conditions& conditions);
};
BOOST_DESCRIBE_STRUCT(GradeSkinH5Rank, (), (id, acid, bg_horizontal, bg_vertical, rank_size, rank_color, rank_weight, title_size, title_color, title_weight, player_size, player_color, player_weight, score_size, score_color, score_weight, sort_size, sort_color, sort_weight, create_time, update_time, delete_time))

}  // namespace grade::store
