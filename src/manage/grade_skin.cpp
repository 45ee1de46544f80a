/*
 * Reads and updates the look of four pages, each with its own store type, chosen by cate: "1" is
 * pc, "2" pc_rank, "3" h5 and "4" h5_rank. An edit takes the page's field list, reads those
 * parameters from the request and writes them to the row with the given id. A new page needs a
 * branch in FieldList, Update and Detail alike.
 */
#include "manage/grade_skin.hpp"

#include <string>
#include <vector>

#include "http/params.hpp"
#include "manage/common.hpp"
#include "manage/refresh.hpp"
#include "store/grade_skin_h5.hpp"
#include "store/grade_skin_h5_rank.hpp"
#include "store/grade_skin_pc.hpp"
#include "store/grade_skin_pc_rank.hpp"

namespace grade::manage {

namespace {

// "<element>_size", "<element>_color", "<element>_weight" for each element, in order.
std::vector<std::string> Styles(std::vector<std::string> fields, std::initializer_list<const char*> elements) {
  // The element "score" adds "score_size", "score_color" and "score_weight" after the fields
  // already given.
  for (const char* element : elements)
    for (const char* part : {"_size", "_color", "_weight"}) fields.push_back(std::string(element) + part);
  return fields;
}

// The field list an edit of each page reads; every listed field is written.
const std::vector<std::string>& FieldList(std::string_view cate) {
  // The lists are static because a reference to them is returned; each is built once, at the first
  // call.
  static const std::vector<std::string> pc = [] {
    auto fields = Styles({"bg_horizontal,0"}, {"player_title", "player_content", "score", "total", "group_title",
                                               "group_score", "judges_name", "judges_score", "maxmin_title",
                                               "maxmin_score"});
    // The page sends the record's stamps back; update_time is replaced by the time of the edit.
    fields.insert(fields.end(), {"create_time", "update_time"});
    return fields;
  }();
  // Five elements with three parts each, plus the background, make 16 fields.
  static const std::vector<std::string> pc_rank =
      Styles({"bg_horizontal,0"}, {"rank", "title", "player", "score", "sort"});
  static const std::vector<std::string> h5 = [] {
    auto fields = Styles({"bg_horizontal,0", "bg_vertical,0"},
                         {"player_title", "player_content", "tips", "item", "button_font"});
    fields.insert(fields.end(), {"button_with", "button_color"});
    // Styles takes the list by value, so the finished part is moved in and the three rank fields
    // are appended to it.
    return Styles(std::move(fields), {"rank"});
  }();
  static const std::vector<std::string> h5_rank =
      Styles({"bg_horizontal,0", "bg_vertical,0"}, {"rank", "title", "player", "score", "sort"});
  // An empty list marks an unknown cate; Edit tests for it before writing.
  static const std::vector<std::string> none;
  if (cate == "1") return pc;
  if (cate == "2") return pc_rank;
  if (cate == "3") return h5;
  if (cate == "4") return h5_rank;
  return none;
}

// A template because each page's Detail returns a different skin type; ToJson is picked by that
// type.
template <class Skin>
void Answer(http::Context& ctx, const store::DbResult<Skin>& skin) {
  // A failed creation of the defaults has been logged by the read.
  if (!skin) return http::wrongReturn(ctx, skin.error().message, nullptr, -1);
  http::okReturn(ctx, ToJson(*skin), 0);
}

// Whatever is not "1", "2" or "3" ends up at the h5_rank table, so the caller must have ruled out
// unknown values first, as Edit does through the empty field list.
store::DbResult<void> Update(std::string_view cate, const store::Conditions& conditions, const store::Values& values) {
  if (cate == "1") return store::GradeSkinPc::Edit(conditions, values);
  if (cate == "2") return store::GradeSkinPcRank::Edit(conditions, values);
  if (cate == "3") return store::GradeSkinH5::Edit(conditions, values);
  return store::GradeSkinH5Rank::Edit(conditions, values);
}

}  // namespace

void GradeSkin::Detail(http::Context& ctx) {
  const std::string acid = http::GetParams(ctx, "acid");
  if (!Require(ctx, acid, "场次id不能为空")) return;
  const std::string cate = http::GetParams(ctx, "cate");
  if (cate == "1") return Answer(ctx, store::GradeSkinPc::Detail(acid));
  if (cate == "2") return Answer(ctx, store::GradeSkinPcRank::Detail(acid));
  if (cate == "3") return Answer(ctx, store::GradeSkinH5::Detail(acid));
  if (cate == "4") return Answer(ctx, store::GradeSkinH5Rank::Detail(acid));
  // An unknown or missing cate is answered as a success with null data.
  http::okReturn(ctx, nullptr, 0);
}

void GradeSkin::Edit(http::Context& ctx) {
  const std::string acid = http::PostParams(ctx, "acid");
  if (!Require(ctx, acid, "活动id不能为空")) return;
  const std::string cate = http::PostParams(ctx, "cate");
  if (!Require(ctx, cate, "类型不能为空")) return;
  const std::string id = http::PostParams(ctx, "id");
  if (!Require(ctx, id, "id不能为空")) return;
  // A failed update is kept here instead of being returned at once, so the judge terminals are
  // still told to reload before the error is answered.
  std::optional<store::DbError> failed;
  // With an unknown cate nothing is read or written, and the request still ends in a success
  // answer.
  if (const auto& list = FieldList(cate); !list.empty()) {
    auto fields = http::PostParamToMap(ctx, list);
    if (!fields) {
      LogError(fields.error());
      // Parameters that cannot be read end the request here, before any write or reload.
      return http::wrongReturn(ctx, fields.error(), nullptr, -1);
    }
    if (auto updated = Update(cate, {{"id", id}}, ToFields(*fields)); !updated) {
      LogError(updated.error().message);
      failed = updated.error();
    }
  }
  // Only the judge terminals show their own pages' look; the big screen is not told.
  if (cate == "3" || cate == "4") H5Refersh(acid);
  if (failed) return http::wrongReturn(ctx, failed->message, nullptr, -1);
  http::okReturn(ctx, nullptr, 0);
}

}  // namespace grade::manage
