/*
 * Answers which performers of a round ran over time: the activity's time limit is read by acid,
 * the overtime records by grade_id, and the first read that fails ends the request with its error.
 */
#include "manage/grade_timer.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "http/params.hpp"
#include "manage/common.hpp"
#include "store/overtime.hpp"

namespace grade::manage {

void GradeTimer::Overtime(http::Context& ctx) {
  const std::string acid = http::GetParams(ctx, "acid");
  const std::string grade_id = http::GetParams(ctx, "grade_id");
  if (!Require(ctx, acid, kNoAcid) || !Require(ctx, grade_id, "场次id不能为空")) return;
  auto seconds = store::Overtimes::TimerSeconds(acid);
  if (!seconds) return StoreFailed(ctx, seconds.error());
  auto list = store::Overtimes::OfRound(grade_id);
  if (!list) return StoreFailed(ctx, list.error());
  boost::json::array rows;
  for (const auto& o : *list) {
    // The note is worked out from the limit kept in the record itself, not from timer_seconds:
    // limit 180 and used 192 give 12 seconds over.
    rows.push_back({{"player_id", o.player_id},
                    {"limit_seconds", o.limit_seconds},
                    {"used_seconds", o.used_seconds},
                    {"note", "超时 " + std::to_string(o.used_seconds - o.limit_seconds) + " 秒（限时 " +
                                 std::to_string(o.limit_seconds) + " 秒，用时 " + std::to_string(o.used_seconds) + " 秒）"}});
  }
  http::okReturn(ctx, boost::json::object{{"timer_seconds", *seconds}, {"list", std::move(rows)}}, 0);
}

}  // namespace grade::manage
