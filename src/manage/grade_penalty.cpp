/*
 * Lists, adds and withdraws the point deductions of a round's players. Each request first has its
 * parameters checked, and a failed check ends it before the store is touched. Adding also looks
 * the player up, so that a deduction is stored only for a player found in that round and activity.
 * After a stored change the answer goes out first and the screens are told to reload after it; a
 * failed change returns earlier and tells them nothing.
 */
#include "manage/grade_penalty.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <cmath>

#include "host/numbers.hpp"
#include "http/params.hpp"
#include "manage/common.hpp"
#include "manage/names.hpp"
#include "manage/refresh.hpp"
#include "store/grade.hpp"
#include "store/grade_player.hpp"
#include "store/penalty.hpp"

namespace grade::manage {

void GradePenalty::GetList(http::Context& ctx) {
  const std::string acid = http::GetParams(ctx, "acid");
  if (!Require(ctx, acid, kNoAcid)) return;
  const std::string grade_id = http::GetParams(ctx, "grade_id");
  if (!Require(ctx, grade_id, kNoGrade)) return;
  auto list = store::Penalties::OfRound(grade_id);
  if (!list) return StoreFailed(ctx, list.error());
  boost::json::array rows;
  for (const auto& p : *list) {
    // The store is asked by round alone, so the activity is compared here: a grade_id paired with
    // another activity's acid gives an empty list, not an error.
    if (p.acid != acid) continue;
    rows.push_back({{"id", p.id},
                    {"player_id", p.player_id},
                    {"points", p.points},
                    {"reason", p.reason},
                    {"create_time", p.create_time}});
  }
  // Counted before the call, because rows is moved from in the argument list.
  const auto count = static_cast<std::int64_t>(rows.size());
  http::okReturn(ctx, std::move(rows), count);
}

void GradePenalty::Add(http::Context& ctx) {
  const std::string acid = http::PostParams(ctx, "acid");
  if (!Require(ctx, acid, kNoAcid)) return;
  const std::string grade_id = http::PostParams(ctx, "grade_id");
  if (!Require(ctx, grade_id, kNoGrade)) return;
  const std::string player_id = http::PostParams(ctx, "player_id");
  if (!Require(ctx, player_id, "选手id不能为空")) return;
  const std::string points = http::PostParams(ctx, "points");
  const auto value = ParseNumber(points);
  // The isfinite test is needed for NaN, which would pass both comparisons. "0" and "-1" are
  // refused, and kMostPenalty itself is still accepted.
  if (!value || !std::isfinite(*value) || *value <= 0 || *value > store::kMostPenalty)
    return http::wrongReturn(ctx, "扣分须为大于 0 的数字", nullptr, -1);
  const std::string reason = http::PostParams(ctx, "reason");
  if (IsBlank(reason)) return http::wrongReturn(ctx, "请填写扣分原因", nullptr, -1);
  // The player must be a live one of this round of this activity.
  auto player = store::GradePlayer::DetailByCon({{"id", player_id}, {"grade_id", grade_id}, {"acid", acid}});
  if (!player) {
    if (store::IsNotFound(player.error())) return http::wrongReturn(ctx, "选手不在该场次", nullptr, -1);
    return StoreFailed(ctx, player.error());
  }
  // The round and player ids come from the row just found, while points is stored as the text that
  // was sent; the parsed value serves only the range check.
  auto added = store::Penalties::Add({.acid = acid,
                                      .grade_id = player->grade_id,
                                      .player_id = std::to_string(player->id),
                                      .points = points,
                                      .reason = reason},
                                     Organiser(ctx));
  if (!added) return StoreFailed(ctx, added.error());
  http::okReturn(ctx, {{"id", added->id}}, 0);
  NoticeRefersh(acid);
}

void GradePenalty::Del(http::Context& ctx) {
  const std::string acid = http::PostParams(ctx, "acid");
  if (!Require(ctx, acid, kNoAcid)) return;
  const auto id = ParseInteger(http::PostParams(ctx, "id"));
  if (!id) return http::wrongReturn(ctx, "id不能为空", nullptr, -1);
  // The acid goes along with the id, so the store knows which activity the withdrawal is meant
  // for.
  if (auto withdrawn = store::Penalties::Withdraw(*id, acid, Organiser(ctx)); !withdrawn)
    return StoreFailed(ctx, withdrawn.error());
  http::okReturn(ctx, nullptr, 0);
  NoticeRefersh(acid);
}

}  // namespace grade::manage
