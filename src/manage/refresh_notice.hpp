// The refresh notice on request: the management page sends it after changes whose own routes do not tell
// the screens (deleting or importing judges, rounds, players; saving the big screen's appearance).
#pragma once

#include "http/context.hpp"

namespace grade::manage {

struct RefreshNotice {
  // Every judge terminal of the activity, then its big screen, are told to re-read; answers success with
  // data null. Changes nothing.
  static void Notice(http::Context& ctx);
};

}  // namespace grade::manage
