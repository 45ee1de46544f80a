// A read-only look at the stage for pages that only need to know what the big screen shows (a warning
// before deleting the live round). It joins no room and changes nothing.
#pragma once

#include "live/show_state.hpp"
#include "ws/context.hpp"

namespace grade::live {

struct GradeH5Stage {
  // Answers the sender: data {"acid","grade_id","player_id","pause"} of the activity the big screen has
  // open, each "" when not known; data null when no activity is open.
  static void GetStage(ws::Context& ctx, ShowState& state);
};

}  // namespace grade::live
