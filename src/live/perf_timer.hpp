// The performance timer of an activity (off until the organiser sets a time): it starts when a player
// comes on stage, or by the operator's key, stops when scoring opens or by the key, and its state goes to
// the activity's big screens and judges' phones, which count down from it. A performance that took longer
// than the time leaves its overtime with the player's round (store::Overtimes), a note beside the result.
#pragma once

#include <boost/json/object.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "ws/context.hpp"

namespace grade::live {

class PerformanceTimer {
 public:
  // GradePc/timer: members acid (required) and action: "set" (seconds, 0 to switch the timer off), "start",
  // "stop", "reset"; none only answers. The state is pushed to the activity's big screens and judges, and
  // to a sender outside them (the management page), which follows it from then on.
  void Command(ws::Context& ctx);
  // GradeH5/timer {acid}: the state, answered to the asking phone only.
  void Answer(ws::Context& ctx);
  // A player came on stage: the previous player's running time stops (and is recorded), the new player's
  // starts when the activity has a timer. The same player again changes nothing.
  void StageChanged(ws::Context& ctx, std::string_view acid, std::string_view grade_id, std::string_view player_id);
  // Scoring opened: the performance is over.
  void ScoringOpened(ws::Context& ctx, std::string_view acid);

  // {acid, seconds, grade_id, player_id, running, elapsed_ms, overtime}: elapsed up to now; overtime the
  // seconds beyond the time (0 within it).
  boost::json::object Build(std::string_view acid) const;

 private:
  using Clock = std::chrono::steady_clock;
  struct State {
    std::int64_t seconds = 0;
    bool read = false;  // seconds read from the settings once
    std::string grade_id;
    std::string player_id;
    bool running = false;
    Clock::time_point since;
    std::int64_t elapsed_ms = 0;  // before since
  };
  // The activity's entry, its time read from the settings when first used; mutex_ is held.
  State& StateOf(std::string_view acid);
  static std::int64_t Elapsed(const State& state);
  // Stops a running time and records it; mutex_ is held.
  static void Halt(std::string_view acid, State& state);
  void Push(ws::Context& ctx, std::string_view acid);

  mutable std::mutex mutex_;
  std::map<std::string, State, std::less<>> states_;  // guarded by mutex_
};

}  // namespace grade::live
