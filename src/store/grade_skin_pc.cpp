/*
 * Makes and serves the big-screen page's appearance row. A read goes through Detail, which passes
 * Create along for the case of a missing row; Create then hands the caller's fields and the
 * defaults to the shared insert helper, while Edit and GetList only forward to the Table base.
 */
#include "store/grade_skin_pc.hpp"

#include <array>

#include "store/appearance.hpp"

namespace grade::store {

namespace {

// Ten groups of size, colour and weight make up the 30 entries. Adding one needs the array size
// raised; dropping one without lowering it still compiles but leaves an empty entry at the end.
constexpr std::array<ColumnDefault, 30> kDefaults{{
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

}  // namespace

DbResult<GradeSkinPc> GradeSkinPc::Detail(const Value& acid) { return DetailOrCreate<GradeSkinPc>(acid, &GradeSkinPc::Create); }

DbResult<GradeSkinPc> GradeSkinPc::Create(const Fields& fields) {
  return CreateWithDefaults<GradeSkinPc>(fields, kDefaults);
}

DbResult<void> GradeSkinPc::Edit(const Conditions& conditions, const Values& values) {
  return Table<GradeSkinPc>::Edit(conditions, values);
}

// The qualified name reaches the base's version, which this function of the same name hides.
ListResult<GradeSkinPc> GradeSkinPc::GetList(const Conditions& conditions) { return Table<GradeSkinPc>::GetList(conditions); }

}  // namespace grade::store
