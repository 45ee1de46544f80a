/*
 * Answers reads of a round's player-column captions, either as the list of stored rows or as one
 * record. Both need the activity and the round; only the single read relies on the store to create
 * captions for a round that has none.
 */
#include "manage/grade_player_info.hpp"

#include "http/params.hpp"
#include "manage/common.hpp"
#include "store/grade_player_info.hpp"

namespace grade::manage {

void GradePlayerInfo::GetList(http::Context& ctx) {
  const std::string acid = http::GetParams(ctx, "acid");
  if (!Require(ctx, acid, kNoAcid)) return;
  const std::string grade_id = http::GetParams(ctx, "grade_id");
  if (!Require(ctx, grade_id, kNoGrade)) return;
  // Both ids are conditions of the query, so the grade_id alone does not decide what is listed.
  auto result = store::GradePlayerInfo::GetList({{"acid", acid}, {"grade_id", grade_id}});
  if (!result) return StoreFailed(ctx, result.error());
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

}  // namespace grade::manage
