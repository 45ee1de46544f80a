#include "manage/grade_player_info.hpp"

#include "http/params.hpp"
#include "manage/common.hpp"
#include "manage/refresh.hpp"
#include "store/grade_player_info.hpp"

namespace grade::manage {

namespace {
constexpr const char* kNoAcid = "活动id不能为空";
constexpr const char* kNoGrade = "场次id不能为空";
}  // namespace

void GradePlayerInfo::GetList(http::Context& ctx) {
  const std::string acid = http::GetParams(ctx, "acid");
  if (!Require(ctx, acid, kNoAcid)) return;
  const std::string grade_id = http::GetParams(ctx, "grade_id");
  if (!Require(ctx, grade_id, kNoGrade)) return;
  auto result = store::GradePlayerInfo::GetList({{"acid", acid}, {"grade_id", grade_id}});
  if (!result) {
    LogError(result.error().message);
    return http::okReturn(ctx, boost::json::array(), 0);
  }
  http::okReturn(ctx, ToJson(*result), 0);
}

void GradePlayerInfo::Detail(http::Context& ctx) {
  const std::string grade_id = http::GetParams(ctx, "grade_id");
  if (!Require(ctx, grade_id, kNoGrade)) return;
  const std::string acid = http::GetParams(ctx, "acid");
  if (!Require(ctx, acid, "acid不能为空")) return;
  // Not found does not happen here: a round without captions gets default ones.
  auto info = store::GradePlayerInfo::Detail(grade_id, acid);
  if (!info) return StoreFailed(ctx, info.error());
  http::okReturn(ctx, ToJson(*info), 0);
}

void GradePlayerInfo::Edit(http::Context& ctx) {
  const std::string acid = http::PostParams(ctx, "acid");
  if (!Require(ctx, acid, kNoAcid)) return;
  const std::string id = http::PostParams(ctx, "id");
  auto fields = http::PostParamToMap(
      ctx, {"acid", "grade_id", "column_1", "column_2,0", "column_3,0", "column_4,0", "column_5,0"});
  if (!fields) return http::wrongReturn(ctx, fields.error(), nullptr, -1);
  if (!id.empty()) {
    if (auto updated = store::GradePlayerInfo::Edit({{"id", id}}, ToFields(*fields)); !updated)
      StoreFailed(ctx, updated.error());
    else
      http::okReturn(ctx, nullptr, 0);
  } else if (auto created = store::GradePlayerInfo::Create(ToFields(*fields)); !created) {
    StoreFailed(ctx, created.error());
  } else {
    http::okReturn(ctx, ToJson(*created), 0);
  }
  // The screens reload whatever the write's outcome: they then show what is stored.
  EditRefersh(acid);
}

}  // namespace grade::manage
