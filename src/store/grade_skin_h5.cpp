/*
 * Keeps the appearance row of an activity's judge page. Detail and Create meet in one creation
 * path, which combines the caller's fields with the default table below; edits and lists go
 * straight to the Table template.
 */
#include "store/grade_skin_h5.hpp"

#include <array>

#include "store/appearance.hpp"

namespace grade::store {

namespace {

// Values are text because the columns are strings; sizes are bare numbers without a unit. The two
// background columns have no entry here.
constexpr std::array<ColumnDefault, 20> kDefaults{{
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

}  // namespace

// Create is handed over as the way to make a missing row, so that row gets the same defaults as
// one created directly.
DbResult<GradeSkinH5> GradeSkinH5::Detail(const Value& acid) { return DetailOrCreate<GradeSkinH5>(acid, &GradeSkinH5::Create); }

DbResult<GradeSkinH5> GradeSkinH5::Create(const Fields& fields) {
  return CreateWithDefaults<GradeSkinH5>(fields, kDefaults, {"bg_vertical"});
}

DbResult<void> GradeSkinH5::Edit(const Conditions& conditions, const Values& values) {
  return Table<GradeSkinH5>::Edit(conditions, values);
}

ListResult<GradeSkinH5> GradeSkinH5::GetList(const Conditions& conditions) { return Table<GradeSkinH5>::GetList(conditions); }

}  // namespace grade::store
