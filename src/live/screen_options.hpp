// What every big screen of an activity shows alike: the judges' strip while scoring is open, whether a
// closed player's result is revealed step by step, and how far that reveal has gone. Kept in memory per
// activity and pushed (GradePc/screenOptions) to the activity's big-screen room on every change, so that
// a second screen, or one that joins mid-reveal, shows what the others show. After a restart the first
// screen to open the activity puts back the choices it last saw ("seed").
#pragma once

#include <boost/json/object.hpp>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "ws/context.hpp"

namespace grade::live {

class ScreenOptions {
 public:
  // GradePc/screenOptions: members acid (required); strip and reveal ("0" or "1") change the choices;
  // seed "1" applies them only while none has been made since the start; advance "1" shows the next step
  // of the reveal of grade_id / player_id when that is the stage whose scoring closed last. The state is
  // pushed to the activity's big-screen room, and answered to a sender outside it.
  void Command(ws::Context& ctx);
  // Scoring of the player on stage is about to close: its reveal starts from the first step (pushed when
  // the activity reveals step by step).
  void Arm(ws::Context& ctx, std::string_view acid, std::string grade_id, std::string player_id);
  // {acid, chosen, strip, reveal, step: {grade_id, player_id, step}}.
  boost::json::object Build(std::string_view acid) const;

 private:
  struct State {
    bool chosen = false;
    bool strip = true;
    bool reveal = false;
    std::string grade_id;
    std::string player_id;
    std::int64_t step = 0;
  };
  void Push(ws::Context& ctx, std::string_view acid);
  // The activity's entry, made when missing; mutex_ is held.
  State& StateOf(std::string_view acid);

  mutable std::mutex mutex_;
  std::map<std::string, State, std::less<>> states_;  // guarded by mutex_
};

}  // namespace grade::live
