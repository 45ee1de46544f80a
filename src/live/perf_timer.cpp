/*
 * Keeps one stopwatch per activity in memory and pushes its state to the pages that show it.
 * Nothing ticks here: a state holds the milliseconds of earlier runs and the moment the present
 * run began, and the elapsed time is worked out when asked for. Commands, stage changes and the
 * opening of scoring alter the state under the mutex and release it before pushing, because Push
 * builds the state under the same mutex, which cannot be locked twice by one thread.
 */
#include "live/perf_timer.hpp"

#include "host/numbers.hpp"
#include "live/common.hpp"
#include "show/rooms.hpp"
#include "store/grade_judges.hpp"
#include "store/limits.hpp"
#include "store/overtime.hpp"

namespace grade::live {

namespace {

constexpr std::size_t kMostTimerActivities = 1000;

// Rounds a started second up: with a time of 180 s, 180000 ms gives 0, 180001 ms gives 1 and
// 181200 ms gives 2. A time of 0 means no timer and so no overtime.
std::int64_t OvertimeSeconds(std::int64_t seconds, std::int64_t elapsed_ms) {
  if (seconds <= 0 || elapsed_ms <= seconds * 1000) return 0;
  return (elapsed_ms - seconds * 1000 + 999) / 1000;
}

// The pages that watch the timer without being a big screen or a judge.
std::string TimerWatchRoom(std::string_view acid) { return std::string("timer_room-").append(acid); }

}  // namespace

// The reference is good only while the caller holds the mutex, since another call may erase the
// entry.
PerformanceTimer::State& PerformanceTimer::StateOf(std::string_view acid) {
  auto found = states_.find(acid);
  if (found == states_.end()) {
    // A full map drops the entry whose acid sorts first, not the oldest. Its stage and elapsed
    // time go with it; its set time is read again at the next use.
    if (states_.size() >= kMostTimerActivities) states_.erase(states_.begin());
    found = states_.emplace(std::string(acid), State{}).first;
  }
  auto& state = found->second;
  // A failed read leaves read false, so the next use tries again. Until then seconds stays 0 and
  // the activity behaves as if it had no timer.
  if (!state.read) {
    if (auto seconds = store::Overtimes::TimerSeconds(acid)) {
      state.seconds = *seconds;
      state.read = true;
    } else {
      LogError(seconds.error().message);
    }
  }
  return state;
}

std::int64_t PerformanceTimer::Elapsed(const State& state) {
  if (!state.running) return state.elapsed_ms;
  // The steady clock keeps a change of the system time from altering a running performance.
  return state.elapsed_ms + std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - state.since).count();
}

void PerformanceTimer::Halt(std::string_view acid, State& state) {
  if (!state.running) return;
  // Taken while running is still true; after the next line Elapsed would return the earlier runs
  // only.
  state.elapsed_ms = Elapsed(state);
  state.running = false;
  if (state.seconds <= 0 || state.player_id.empty()) return;
  // Rounded up as the overtime is: 181200 ms is recorded as 182 s.
  const auto used = (state.elapsed_ms + 999) / 1000;
  if (auto done = store::Overtimes::Record(acid, state.grade_id, state.player_id, state.seconds, used); !done)
    LogError(done.error().message);
}

boost::json::object PerformanceTimer::Build(std::string_view acid) const {
  State state;
  {
    std::lock_guard lock(mutex_);
    // Works on a copy, so the lock is short. An activity without an entry gets its set time from
    // the settings, and no entry is made just for asking.
    if (auto found = states_.find(acid); found != states_.end()) state = found->second;
    else if (auto seconds = store::Overtimes::TimerSeconds(acid)) state.seconds = *seconds;
  }
  const auto elapsed = Elapsed(state);
  return {{"acid", acid},         {"seconds", state.seconds},  {"grade_id", state.grade_id},
          {"player_id", state.player_id}, {"running", state.running}, {"elapsed_ms", elapsed},
          {"overtime", OvertimeSeconds(state.seconds, elapsed)}};
}

void PerformanceTimer::Push(ws::Context& ctx, std::string_view acid) {
  // Named as the timer's own push whichever command moved it.
  auto msg = ws::MakeMessage(BuildSuccess("GradePc", "timer", "success", Build(acid)));
  ctx.Hub().Broadcast(show::PcRoom(acid), msg);
  // If the judges cannot be listed, the big screens and the watching pages still get the push.
  if (auto judges = store::GradeJudges::GetList({{"acid", acid}}, "1", store::kAllRowsLimit); !judges.error)
    for (const auto& judge : judges.list) ctx.Hub().Broadcast(show::H5Room(std::to_string(judge.id)), msg);
  ctx.Hub().Broadcast(TimerWatchRoom(acid), msg);
}

void PerformanceTimer::Command(ws::Context& ctx) {
  if (!ctx.Has("acid") || ctx.Param("acid").empty()) return pushError(ctx, -1, "acid不能为空");
  const auto acid = ctx.Param("acid");
  const auto action = ctx.Has("action") ? ctx.Param("action") : std::string();
  {
    std::lock_guard lock(mutex_);
    auto& state = StateOf(acid);
    if (action == "set") {
      const auto seconds = ParseInteger(ctx.Has("seconds") ? ctx.Param("seconds") : "");
      if (!seconds || *seconds < 0 || *seconds > store::kMostTimerSeconds)
        return pushError(ctx, -1, "计时须为 0 到 " + std::to_string(store::kMostTimerSeconds) + " 秒之间的整数");
      // Saved before the state changes, so a failed save leaves the timer on its old time.
      if (auto done = store::Overtimes::SetTimerSeconds(acid, *seconds); !done) {
        LogError(done.error().message);
        return pushError(ctx, -1, "计时设置保存失败");
      }
      state.seconds = *seconds;
      state.read = true;
      // Any other new time leaves a running clock going, and the time already elapsed counts
      // against the new limit.
      if (*seconds == 0) state.running = false;
    } else if (action == "start" || action == "stop" || action == "reset") {
      if (state.seconds <= 0) return pushError(ctx, -1, "本活动没有开启计时");
      // Start after stop goes on from the elapsed time kept; start while running changes nothing.
      if (action == "start" && !state.running) {
        state.running = true;
        state.since = Clock::now();
      } else if (action == "stop") {
        Halt(acid, state);
      } else if (action == "reset") {
        // Does not go through Halt, so the discarded run is not recorded. The player stays, and
        // the next start counts from 0.
        state.running = false;
        state.elapsed_ms = 0;
      }
    } else if (!action.empty()) {
      return pushError(ctx, -1, "未知的计时操作");
    }
  }
  // A sender that is no big screen (the management page) follows the timer from now on.
  if (!ctx.Sender()->InRoom(show::PcRoom(acid)) && !ctx.Sender()->InRoom(TimerWatchRoom(acid)))
    ctx.Join(TimerWatchRoom(acid), getSenderUuid("timer"));
  Push(ctx, acid);
}

void PerformanceTimer::Answer(ws::Context& ctx) {
  if (!ctx.Has("acid") || ctx.Param("acid").empty()) return pushError(ctx, -1, "acid不能为空");
  ctx.Reply(SuccessOf(ctx, Build(ctx.Param("acid"))));
}

void PerformanceTimer::StageChanged(ws::Context& ctx, std::string_view acid, std::string_view grade_id,
                                    std::string_view player_id) {
  {
    std::lock_guard lock(mutex_);
    auto& state = StateOf(acid);
    if (state.grade_id == grade_id && state.player_id == player_id) return;
    // Must come before the ids are replaced: Halt records under the ids in the state, and the old
    // player's time would otherwise go to the new one.
    Halt(acid, state);
    state.grade_id = std::string(grade_id);
    state.player_id = std::string(player_id);
    state.elapsed_ms = 0;
    // An empty player id clears the stage and leaves the clock stopped.
    state.running = state.seconds > 0 && !player_id.empty();
    state.since = Clock::now();
    // The new stage is kept even without a timer, so a time set later belongs to the player on
    // stage.
    if (state.seconds <= 0) return;
  }
  Push(ctx, acid);
}

void PerformanceTimer::ScoringOpened(ws::Context& ctx, std::string_view acid) {
  {
    std::lock_guard lock(mutex_);
    auto& state = StateOf(acid);
    // A clock already stopped was recorded then, so there is nothing to record or push.
    if (!state.running) return;
    Halt(acid, state);
  }
  Push(ctx, acid);
}

}  // namespace grade::live
