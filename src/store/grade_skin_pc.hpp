// Appearance of the big-screen page of one activity, created with its defaults at the first read.
#pragma once

#include <boost/describe/class.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/table.hpp"

namespace grade::store {

// One row of the big-screen look. Each styled text on the page takes three neighbouring columns,
// its size, colour and weight, all kept as text. Schema step 9 allows a single live row per
// activity through a unique index on acid, so a second insert for the same activity fails until
// the first row is soft-deleted.
struct GradeSkinPc : Table<GradeSkinPc> {
  std::int64_t id = 0;
  // Text here, and the column the unique live-row index is built on.
  std::string acid;
  // Has no entry in the defaults, so a row made without it starts with no background.
  std::string bg_horizontal;
  // Sizes are bare digits such as 24, with no unit stored.
  std::string player_title_size;
  std::string player_title_color;
  std::string player_title_weight;
  std::string player_content_size;
  std::string player_content_color;
  std::string player_content_weight;
  std::string score_size;
  // Colours are hash notation in the short or the long form, as in #fff and #ffee32.
  std::string score_color;
  std::string score_weight;
  std::string total_size;
  std::string total_color;
  // Weights are words, normal or bold in the defaults, not numbers.
  std::string total_weight;
  std::string group_title_size;
  std::string group_title_color;
  std::string group_title_weight;
  std::string group_score_size;
  std::string group_score_color;
  std::string group_score_weight;
  std::string judges_name_size;
  std::string judges_name_color;
  std::string judges_name_weight;
  std::string judges_score_size;
  std::string judges_score_color;
  std::string judges_score_weight;
  std::string maxmin_title_size;
  std::string maxmin_title_color;
  std::string maxmin_title_weight;
  std::string maxmin_score_size;
  std::string maxmin_score_color;
  std::string maxmin_score_weight;
  std::int64_t create_time = 0;
  std::int64_t update_time = 0;
  // No value means the row is live. Schema step 9 retires duplicate rows by writing Unix seconds
  // here, which also takes them out of the unique index.
  std::optional<std::int64_t> delete_time;

  static constexpr std::string_view kTable = "kt_ev_grade_skin_pc";
  // Oldest row first, as ids grow with each insert in the usual case.
  static constexpr std::string_view kOrder = "id ASC";

  // Every column the field map of Create names, the others their default (empty text when none is listed).
  static constexpr std::array<ColumnDefault, 30> kDefaults{{
      {"player_title_size", "24"},
      {"player_title_color", "#fff"},
      {"player_title_weight", "normal"},
      {"player_content_size", "24"},
      {"player_content_color", "#fff"},
      {"player_content_weight", "normal"},
      {"score_size", "30"},
      {"score_color", "#fff"},
      {"score_weight", "bold"},
      {"total_size", "120"},
      {"total_color", "#ffee32"},
      {"total_weight", "bold"},
      {"group_title_size", "38"},
      {"group_title_color", "#000"},
      {"group_title_weight", "normal"},
      {"group_score_size", "38"},
      {"group_score_color", "#f00"},
      {"group_score_weight", "normal"},
      {"judges_name_size", "20"},
      {"judges_name_color", "#fff"},
      {"judges_name_weight", "bold"},
      {"judges_score_size", "35"},
      {"judges_score_color", "#ff5400"},
      {"judges_score_weight", "bold"},
      {"maxmin_title_size", "30"},
      {"maxmin_title_color", "#fff"},
      {"maxmin_title_weight", "normal"},
      {"maxmin_score_size", "48"},
      {"maxmin_score_color", "#ffee32"},
      {"maxmin_score_weight", "bold"},
  }};

  // The activity's row, created from {acid} with the defaults when missing (a failed insert is logged).
  static DbResult<GradeSkinPc> Detail(const Value& acid) { return DetailOrCreate({{"acid", acid}}, {{"acid", acid}}); }
};
// Boost.Describe sees only the members named in this list, so a new column must be added both
// above and here. The empty first list leaves the Table base undescribed, and the static constants
// are left out as they are not columns.
BOOST_DESCRIBE_STRUCT(GradeSkinPc, (), (id, acid, bg_horizontal, player_title_size, player_title_color, player_title_weight, player_content_size, player_content_color, player_content_weight, score_size, score_color, score_weight, total_size, total_color, total_weight, group_title_size, group_title_color, group_title_weight, group_score_size, group_score_color, group_score_weight, judges_name_size, judges_name_color, judges_name_weight, judges_score_size, judges_score_color, judges_score_weight, maxmin_title_size, maxmin_title_color, maxmin_title_weight, maxmin_score_size, maxmin_score_color, maxmin_score_weight, create_time, update_time, delete_time))

}  // namespace grade::store
