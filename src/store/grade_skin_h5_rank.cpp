/*
 * Puts the judge rank page's default look into new rows: Detail gives the shared look-up Create as
 * its way to make a missing row, and Create joins the caller's fields with the default table.
 * Edits and listings go on to the Table base unchanged.
 */
#include "store/grade_skin_h5_rank.hpp"

#include <array>

#include "store/appearance.hpp"

namespace grade::store {

namespace {

constexpr std::array<ColumnDefault, 15> kDefaults{{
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

}  // namespace

DbResult<GradeSkinH5Rank> GradeSkinH5Rank::Detail(const Value& acid) { return DetailOrCreate<GradeSkinH5Rank>(acid, &GradeSkinH5Rank::Create); }

DbResult<GradeSkinH5Rank> GradeSkinH5Rank::Create(const Fields& fields) {
  return CreateWithDefaults<GradeSkinH5Rank>(fields, kDefaults);
}

DbResult<void> GradeSkinH5Rank::Edit(const Conditions& conditions, const Values& values) {
  // The base is named explicitly because a bare Edit would find this function again and recurse.
  return Table<GradeSkinH5Rank>::Edit(conditions, values);
}

ListResult<GradeSkinH5Rank> GradeSkinH5Rank::GetList(const Conditions& conditions) { return Table<GradeSkinH5Rank>::GetList(conditions); }

}  // namespace grade::store
