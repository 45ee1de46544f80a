/*
 * Gives the big-screen rank page its default look and ties its row to the shared table code.
 * Detail supplies Create for an activity without a row, and Create supplies the defaults; Edit and
 * GetList add nothing of their own to the base operations.
 */
#include "store/grade_skin_pc_rank.hpp"

#include <array>

#include "store/appearance.hpp"

namespace grade::store {

namespace {

constexpr std::array<ColumnDefault, 15> kDefaults{{
    {"rank_size", "50"},
    {"rank_color", "#FFE0A9"},
    {"rank_weight", "bold"},
    {"title_size", "24"},
    {"title_color", "#fff"},
    {"title_weight", "normal"},
    {"player_size", "24"},
    {"player_color", "#fff"},
    {"player_weight", "normal"},
    {"score_size", "36"},
    {"score_color", "#ffee32"},
    {"score_weight", "bold"},
    {"sort_size", "30"},
    {"sort_color", "#ffee32"},
    {"sort_weight", "normal"},
}};

}  // namespace

DbResult<GradeSkinPcRank> GradeSkinPcRank::Detail(const Value& acid) { return DetailOrCreate<GradeSkinPcRank>(acid, &GradeSkinPcRank::Create); }

DbResult<GradeSkinPcRank> GradeSkinPcRank::Create(const Fields& fields) {
  return CreateWithDefaults<GradeSkinPcRank>(fields, kDefaults);
}

DbResult<void> GradeSkinPcRank::Edit(const Conditions& conditions, const Values& values) {
  // Without the explicit base this would call itself, since the member hides the inherited Edit.
  return Table<GradeSkinPcRank>::Edit(conditions, values);
}

ListResult<GradeSkinPcRank> GradeSkinPcRank::GetList(const Conditions& conditions) { return Table<GradeSkinPcRank>::GetList(conditions); }

}  // namespace grade::store
