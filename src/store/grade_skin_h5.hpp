// Appearance of the judge page of one activity, created with its defaults at the first read.
#pragma once

#include <boost/describe/class.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/table.hpp"

namespace grade::store {

struct GradeSkinH5 : Table<GradeSkinH5> {
  std::int64_t id = 0;
  std::string acid;
  std::string bg_horizontal;
  std::string bg_vertical;
  std::string player_title_size;
  std::string player_title_color;
  std::string player_title_weight;
  std::string player_content_size;
  std::string player_content_color;
  std::string player_content_weight;
  std::string tips_size;
  std::string tips_color;
  std::string tips_weight;
  std::string item_size;
  std::string item_color;
  std::string item_weight;
  std::string button_font_size;
  std::string button_font_color;
  std::string button_font_weight;
  std::string button_with;
  std::string button_color;
  std::string rank_size;
  std::string rank_color;
  std::string rank_weight;
  std::int64_t create_time = 0;
  std::int64_t update_time = 0;
  std::optional<std::int64_t> delete_time;

  static constexpr std::string_view kTable = "kt_ev_grade_skin_h5";
  static constexpr std::string_view kOrder = "id ASC";

  // Every column the field map of Create names, the others their default (empty text when none is listed).
  static constexpr std::array<ColumnDefault, 21> kDefaults{{
      {"bg_vertical", "", true},  // never taken from the map at creation (Edit can set it)
      {"player_title_size", "12"},
      {"player_title_color", "#1869ff"},
      {"player_title_weight", "normal"},
      {"player_content_size", "14"},
      {"player_content_color", "#000"},
      {"player_content_weight", "normal"},
      {"tips_size", "10"},
      {"tips_color", "#fff"},
      {"tips_weight", "normal"},
      {"item_size", "14"},
      {"item_color", "#fff"},
      {"item_weight", "normal"},
      {"button_font_size", "18"},
      {"button_font_color", "#fff"},
      {"button_font_weight", "normal"},
      {"button_with", "315"},
      {"button_color", "#FF9631"},
      {"rank_size", "12"},
      {"rank_color", "#fff"},
      {"rank_weight", "normal"},
  }};

  // The activity's row, created from {acid} with the defaults when missing (a failed insert is logged).
  static DbResult<GradeSkinH5> Detail(const Value& acid) { return DetailOrCreate({{"acid", acid}}, {{"acid", acid}}); }
};
BOOST_DESCRIBE_STRUCT(GradeSkinH5, (), (id, acid, bg_horizontal, bg_vertical, player_title_size, player_title_color, player_title_weight, player_content_size, player_content_color, player_content_weight, tips_size, tips_color, tips_weight, item_size, item_color, item_weight, button_font_size, button_font_color, button_font_weight, button_with, button_color, rank_size, rank_color, rank_weight, create_time, update_time, delete_time))

}  // namespace grade::store
