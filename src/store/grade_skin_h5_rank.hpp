// Appearance of the judge rank page of one activity, created with its defaults at the first read.
#pragma once

#include <boost/describe/class.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/table.hpp"

namespace grade::store {

struct GradeSkinH5Rank : Table<GradeSkinH5Rank> {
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

  // Every column the field map of Create names, the others their default (empty text when none is listed).
  static constexpr std::array<ColumnDefault, 15> kDefaults{{
      {"rank_size", "38"},
      {"rank_color", "#F7BF7D"},
      {"rank_weight", "bold"},
      {"title_size", "12"},
      {"title_color", "#000"},
      {"title_weight", "normal"},
      {"player_size", "10"},
      {"player_color", "#000"},
      {"player_weight", "normal"},
      {"score_size", "18"},
      {"score_color", "#ff3030"},
      {"score_weight", "bold"},
      {"sort_size", "15"},
      {"sort_color", "#000"},
      {"sort_weight", "bold"},
  }};

  // The activity's row, created from {acid} with the defaults when missing (a failed insert is logged).
  static DbResult<GradeSkinH5Rank> Detail(const Value& acid) { return DetailOrCreate({{"acid", acid}}, {{"acid", acid}}); }
};
BOOST_DESCRIBE_STRUCT(GradeSkinH5Rank, (), (id, acid, bg_horizontal, bg_vertical, rank_size, rank_color, rank_weight, title_size, title_color, title_weight, player_size, player_color, player_weight, score_size, score_color, score_weight, sort_size, sort_color, sort_weight, create_time, update_time, delete_time))

}  // namespace grade::store
