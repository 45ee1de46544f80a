// Audience voting on the management page: the activity's two switches and the votes per player.
#pragma once

#include "http/context.hpp"

namespace grade::manage {

struct GradeVote {
  // {"audience_vote","audience_qr"}: "1" on, "0" off.
  static void Setting(http::Context& ctx);
  // Changes the given switches, then the live screens reload. Voting cannot be switched once the activity
  // has score records or votes, as the mode cannot.
  static void EditSetting(http::Context& ctx);
  // Per player of the round in sort order: votes received, devices, addresses, the average and, when its
  // votes came in a burst from few addresses (store::FindBurst), the reason in words ("burst").
  static void GetList(http::Context& ctx);
};

}  // namespace grade::manage
