// Player-column caption endpoints: the captions of the five free player columns of a round.
// Create-or-update is the shared record shape (routes.cpp).
#pragma once

#include "http/context.hpp"

namespace grade::manage {

struct GradePlayerInfo {
  static void GetList(http::Context& ctx);
  // The round's captions, created with defaults when the round has none.
  static void Detail(http::Context& ctx);
};

}  // namespace grade::manage
