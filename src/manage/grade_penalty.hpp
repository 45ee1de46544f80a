// Deductions from a player's round result (store::Penalties): the organiser adds one with a reason, lists
// and withdraws them; each change is audited like a correction and the screens reload.
#pragma once

#include "http/context.hpp"

namespace grade::manage {

struct GradePenalty {
  // The round's live deductions in the order they were made: id, player_id, points, reason, create_time.
  static void GetList(http::Context& ctx);
  // acid, grade_id, player_id of a live player of that round, points (a number above 0), reason (required).
  static void Add(http::Context& ctx);
  // acid, id; reason optional (the audit row keeps the deduction's own otherwise).
  static void Del(http::Context& ctx);
};

}  // namespace grade::manage
