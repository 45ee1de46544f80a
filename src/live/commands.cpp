#include "live/commands.hpp"

#include <memory>
#include <string_view>
#include <utility>

#include "live/access_guard.hpp"
#include "live/ceremony.hpp"
#include "live/show_state.hpp"
#include "live/audience_board.hpp"
#include "live/common.hpp"
#include "live/grade_audience.hpp"
#include "live/grade_h5.hpp"
#include "live/grade_h5_stage.hpp"
#include "live/grade_pc.hpp"
#include "live/judge_status.hpp"
#include "live/look.hpp"
#include "live/perf_timer.hpp"
#include "live/screen_options.hpp"
#include "live/score_writer.hpp"
#include "show/rooms.hpp"

namespace grade::live {

namespace {

using Command = void (*)(ws::Context&, ShowState&);

// GradePc/start closes scoring when the round's state is "1"; the reveal belongs to the player on stage.
void ArmReveal(ws::Context& ctx, const ShowState& state, ScreenOptions& screens) {
  const auto acid = ctx.Param("acid");
  const auto grade_id = ctx.Param("grade_id");
  const auto stage = state.StageOf(acid);
  if (stage.GradeText() != grade_id || stage.pause != kScoringOpen) return;
  auto player_id = stage.PlayerText();
  if (!player_id || player_id->empty()) return;
  screens.Arm(ctx, acid, grade_id, *player_id);
}

}  // namespace

void RegisterCommands(ws::Routes& routes, boost::asio::any_io_executor executor, const AudienceLimits& limits) {
  // The show's state, the score writer and the judge status live as long as the routes; each command is
  // handed what it uses.
  auto state = std::make_shared<ShowState>();
  auto writer = std::make_shared<ScoreWriter>();
  auto status = JudgeStatus::Start(state, ws::NewRoomContain(), executor);
  auto board = std::make_shared<AudienceBoard>(state, ws::NewRoomContain(), executor);
  auto rates = std::make_shared<AudienceRates>(limits);
  auto screens = std::make_shared<ScreenOptions>();
  auto ceremony = std::make_shared<Ceremony>(state, screens, ws::NewRoomContain(), executor);
  auto timer = std::make_shared<PerformanceTimer>();
  const std::pair<const char*, Command> on_stage[] = {
      {"/GradeH5/getJudges", GradeH5::GetJudges},
      {"/GradeH5/getActive", GradeH5::GetActive},
      {"/GradeH5/rank", GradeH5::Rank},
      {"/GradeH5/getStage", GradeH5Stage::GetStage},
  };
  for (auto [path, command] : on_stage)
    routes.Register(path, [state, command](ws::Context& ctx) { command(ctx, *state); });
  // The look of the show pages, for phones and screens without an organiser session.
  routes.Register("/GradeH5/getLook", GradeLook::Get);
  // The big-screen commands drive the show: from outside the trusted addresses only with an organiser
  // session (OrganiserOnly answers everyone else).
  routes.Register("/GradePc/total", OrganiserOnly([state](ws::Context& ctx) { GradePc::Total(ctx, *state); }));
  // Big-screen commands that change what the judge status shows: the activity's status is pushed after.
  const std::pair<const char*, Command> stage_changes[] = {
      {"/GradePc/ini", GradePc::Ini},
      {"/GradePc/switchGrade", GradePc::SwitchGrade},
      {"/GradePc/switchPlayer", GradePc::SwitchPlayer},
      {"/GradePc/start", GradePc::Start},
      {"/GradePc/pause", GradePc::Pause},
  };
  for (auto [path, command] : stage_changes) {
    const bool closes = std::string_view(path) == "/GradePc/start";
    const bool moves = std::string_view(path) == "/GradePc/switchGrade" || std::string_view(path) == "/GradePc/switchPlayer";
    const bool scoring = closes || std::string_view(path) == "/GradePc/pause";
    routes.Register(path, OrganiserOnly([state, status, board, screens, ceremony, timer, command, closes, moves,
                                         scoring](ws::Context& ctx) {
      // Scoring of the player on stage is closing: every screen's reveal starts before the close reaches it.
      if (closes && ctx.Has("acid") && ctx.Has("grade_id")) ArmReveal(ctx, *state, *screens);
      command(ctx, *state);
      if (!ctx.Has("acid")) return;
      const auto acid = ctx.Param("acid");
      status->Changed(acid);
      ceremony->Changed(acid);
      // The performance timer follows the stage: a new player starts it, scoring opened ends it.
      if (moves) {
        const auto stage = state->StageOf(acid);
        timer->StageChanged(ctx, acid, stage.GradeText().value_or(""), stage.PlayerText().value_or(""));
      }
      if (scoring && ctx.Has("grade_id") && state->Scoring(acid, ctx.Param("grade_id")) == kScoringOpen)
        timer->ScoringOpened(ctx, acid);
      // The audience's phones and figure follow the stage.
      board->Changed(acid);
      if (ctx.Hub().Members(GradeAudience::Room(acid)) == 0) return;
      ctx.Hub().Broadcast(GradeAudience::Room(acid),
                          ws::MakeMessage(BuildSuccess("GradeAudience", "stage", "success",
                                                       GradeAudience::BuildStage(*state, acid, ""))));
    }));
  }
  // Only a judge the commands accept is seen: joining the judge room pushes the status, and the sign-in
  // time must be in it.
  auto seen = [status](const std::string& acid, const std::string& judges_id) { status->Seen(acid, judges_id); };
  routes.Register("/GradeH5/ini", [state, seen](ws::Context& ctx) { GradeH5::Ini(ctx, *state, seen); });
  routes.Register("/GradeH5/score", [state, writer, status, ceremony, seen](ws::Context& ctx) {
    GradeH5::Score(ctx, *state, *writer, seen, [status, ceremony](const std::string& acid) {
      status->Changed(acid);
      ceremony->Changed(acid);
    });
  });
  // The audience's phones: no judge room, no organiser function.
  routes.Register("/GradeAudience/device",
                  [state, rates](ws::Context& ctx) { GradeAudience::Device(ctx, *state, *rates); });
  routes.Register("/GradeAudience/stage", [state](ws::Context& ctx) { GradeAudience::Stage(ctx, *state); });
  routes.Register("/GradeAudience/vote", [state, rates, writer, board](ws::Context& ctx) {
    GradeAudience::Vote(ctx, *state, *rates, *writer, board);
  });
  // The audience's figure for the player on stage, answered now and pushed from now on to the big screen.
  routes.Register("/GradePc/audience", OrganiserOnly([state, board](ws::Context& ctx) {
    auto acid = ctx.Has("acid") ? ctx.Param("acid") : state->LiveAcid().value_or("");
    if (acid.empty()) return pushError(ctx, -1, "acid不能为空");
    board->Follow(acid);
    ctx.Reply(SuccessOf(ctx, board->Build(acid)));
  }));
  routes.Register("/GradePc/screenOptions", OrganiserOnly([screens, ceremony](ws::Context& ctx) {
    screens->Command(ctx);
    if (ctx.Has("acid")) ceremony->Changed(ctx.Param("acid"));
  }));
  // The performance timer: set and driven by the organiser, read by the judges' phones.
  routes.Register("/GradePc/timer", OrganiserOnly([timer](ws::Context& ctx) { timer->Command(ctx); }));
  routes.Register("/GradeH5/timer", [timer](ws::Context& ctx) { timer->Answer(ctx); });
  // The awards of a round, step by step on every big screen of the activity.
  routes.Register("/GradePc/awards", OrganiserOnly([ceremony](ws::Context& ctx) { ceremony->Awards(ctx); }));
  // The results as the hall has seen them, for the audience's phones and a video overlay: public.
  routes.Register("/GradeAudience/results", [ceremony](ws::Context& ctx) { ceremony->Results(ctx); });
  routes.Register("/GradePc/rank", OrganiserOnly(GradePc::Rank));  // reads stored scores only
  // Answers the activity's judge status and has it pushed from now on: to a big screen of the activity in
  // its own room, to any other connection (the management page) in the activity's status room.
  routes.Register("/GradePc/judgeStatus", OrganiserOnly([status](ws::Context& ctx) {
    if (!ctx.Has("acid")) return pushError(ctx, -1, "acid不能为空");
    const auto acid = ctx.Param("acid");
    status->Follow(acid);
    if (!ctx.Sender()->InRoom(show::PcRoom(acid))) ctx.Join(show::StatusRoom(acid), getSenderUuid("status"));
    ctx.Reply(SuccessOf(ctx, status->Build(acid)));
  }));
}

ws::Routes GradeRoutes(boost::asio::any_io_executor executor, const AudienceLimits& limits) {
  ws::Routes routes;
  RegisterCommands(routes, std::move(executor), limits);
  return routes;
}

}  // namespace grade::live
