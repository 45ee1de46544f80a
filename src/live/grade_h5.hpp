// Judge-terminal commands (class "GradeH5"): which activity is live, its judges, signing in as a judge,
// scoring the player on stage and the round's ranking. A terminal always serves the activity a big
// screen opened last and that activity's current round and player. Answers go to the sender only; a
// stored score is pushed to the judge's room and to the activity's big-screen room.
#pragma once

#include <functional>
#include <string>

#include "live/show_state.hpp"
#include "live/score_writer.hpp"
#include "ws/context.hpp"

namespace grade::live {

class GradeH5 {
 public:
  // Told (acid, judges_id) once a judge's command has passed the judge checks, before it acts.
  using JudgeSeen = std::function<void(const std::string& acid, const std::string& judges_id)>;

  static void GetActive(ws::Context& ctx, ShowState& state);
  static void GetJudges(ws::Context& ctx, ShowState& state);
  // The judge must be named by its record id in decimal and serve the live activity.
  static void Ini(ws::Context& ctx, ShowState& state, const JudgeSeen& seen = {});
  // Completes after the score's batch has committed: the connection's next message waits for it, and
  // the score's pushes (or its failure answer) come first. stored(acid) follows each new score's pushes.
  // A score the activity's rules refuse (store::ScoreRules) is answered kScoreRefused, and nothing is
  // stored or pushed.
  static void Score(ws::Context& ctx, ShowState& state, ScoreWriter& writer, const JudgeSeen& seen = {},
                    std::function<void(const std::string& acid)> stored = {});
  static void Rank(ws::Context& ctx, ShowState& state);
};

}  // namespace grade::live
