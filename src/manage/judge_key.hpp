// The judges' private keys, for the organiser only (the QR sheet and the judge links carry them): the
// management API is the one place that answers them, and only to a trusted address or an organiser session.
#pragma once

#include "http/context.hpp"

namespace grade::manage {

struct JudgeKey {
  // acid (URL): [{"judges_id", "key"}] of the activity's judges in listing order; count = how many.
  static void GetList(http::Context& ctx);
  // id: a new key for that judge. The old links stop working and the judge's terminals are told to
  // re-read, so that one still holding the old key learns at once that it is no longer valid.
  static void Renew(http::Context& ctx);
};

}  // namespace grade::manage
