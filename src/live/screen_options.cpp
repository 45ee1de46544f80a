#include "live/screen_options.hpp"

#include "live/common.hpp"
#include "show/rooms.hpp"

namespace grade::live {

namespace {

// Activities a process keeps choices for (a show has a handful); beyond it the first entry in id order goes,
// so that requests naming made-up ids cannot grow the map.
constexpr std::size_t kMostActivities = 1000;

// "1" and "0" are the only answers; anything else leaves the choice as it is.
void ReadSwitch(const ws::Context& ctx, std::string_view key, bool& target, bool& changed) {
  if (!ctx.Has(key)) return;
  const auto text = ctx.Param(key);
  if (text != "0" && text != "1") return;
  target = text == "1";
  changed = true;
}

}  // namespace

ScreenOptions::State& ScreenOptions::StateOf(std::string_view acid) {
  if (auto found = states_.find(acid); found != states_.end()) return found->second;
  if (states_.size() >= kMostActivities) states_.erase(states_.begin());
  return states_[std::string(acid)];
}

boost::json::object ScreenOptions::Build(std::string_view acid) const {
  std::lock_guard lock(mutex_);
  State state;
  if (auto found = states_.find(acid); found != states_.end()) state = found->second;
  boost::json::object step{{"grade_id", state.grade_id}, {"player_id", state.player_id}, {"step", state.step}};
  return {{"acid", acid}, {"chosen", state.chosen}, {"strip", state.strip}, {"reveal", state.reveal},
          {"step", std::move(step)}};
}

void ScreenOptions::Push(ws::Context& ctx, std::string_view acid) {
  auto msg = ws::MakeMessage(BuildSuccess("GradePc", "screenOptions", "success", Build(acid)));
  ctx.Hub().Broadcast(show::PcRoom(acid), msg);
  if (!ctx.Sender()->InRoom(show::PcRoom(acid))) ctx.Sender()->Push(msg);
}

void ScreenOptions::Command(ws::Context& ctx) {
  if (!ctx.Has("acid") || ctx.Param("acid").empty()) return pushError(ctx, -1, "acid不能为空");
  const auto acid = ctx.Param("acid");
  {
    std::lock_guard lock(mutex_);
    auto& state = StateOf(acid);
    const bool seeding = ctx.Has("seed") && ctx.Param("seed") == "1";
    if (!seeding || !state.chosen) {
      bool changed = false;
      ReadSwitch(ctx, "strip", state.strip, changed);
      ReadSwitch(ctx, "reveal", state.reveal, changed);
      state.chosen = state.chosen || changed;
    }
    // A press on a stage whose reveal is not (or no longer) the armed one does nothing.
    if (ctx.Has("advance") && ctx.Param("advance") == "1" && !state.grade_id.empty() &&
        ctx.Param("grade_id") == state.grade_id && ctx.Param("player_id") == state.player_id)
      ++state.step;
  }
  Push(ctx, acid);
}

void ScreenOptions::Arm(ws::Context& ctx, std::string_view acid, std::string grade_id, std::string player_id) {
  bool reveal = false;
  {
    std::lock_guard lock(mutex_);
    auto& state = StateOf(acid);
    state.grade_id = std::move(grade_id);
    state.player_id = std::move(player_id);
    state.step = 0;
    reveal = state.reveal;
  }
  // Without the reveal the screens have nothing to hide: they learn the progress with the next choice.
  if (reveal) Push(ctx, acid);
}

}  // namespace grade::live
