// The performance timer on the management page: the round's overtime notes (the timer itself is set and
// driven over the live channel, GradePc/timer).
#pragma once

#include "http/context.hpp"

namespace grade::manage {

struct GradeTimer {
  // {timer_seconds, list: [{player_id, limit_seconds, used_seconds, note}]} for the round (grade_id), note
  // in words ("超时 12 秒（限时 180 秒，用时 192 秒）").
  static void Overtime(http::Context& ctx);
};

}  // namespace grade::manage
