#include "live/commands.hpp"

#include <memory>

#include "live/common.hpp"
#include "live/grade_h5.hpp"
#include "live/grade_h5_stage.hpp"
#include "live/grade_pc.hpp"
#include "live/judge_status.hpp"
#include "live/score_writer.hpp"

namespace grade::live {

namespace {

// A big-screen command that changes what the judge status shows: its activity's status is pushed after.
ws::Handler ThenStatus(void (*command)(ws::Context&), std::shared_ptr<JudgeStatus> status) {
  return [command, status = std::move(status)](ws::Context& ctx) {
    command(ctx);
    if (ctx.Has("acid")) status->Changed(ctx.Param("acid"));
  };
}

}  // namespace

void RegisterCommands(ws::Routes& routes, std::shared_ptr<Cache> cache) {
  auto writer = std::make_shared<ScoreWriter>();
  auto status = JudgeStatus::Start(std::move(cache), ws::NewRoomContain());
  routes.Register("/GradeH5/score", [writer, status](ws::Context& ctx) {
    if (ctx.Has("acid") && ctx.Has("judges_id")) status->Seen(ctx.Param("acid"), ctx.Param("judges_id"));
    GradeH5::Score(ctx, *writer, [status](const std::string& acid) { status->Changed(acid); });
  });
  routes.Register("/GradeH5/ini", [status](ws::Context& ctx) {
    // Joining the judge room pushes the status; the sign-in time must be in it.
    if (ctx.Has("acid") && ctx.Has("judges_id")) status->Seen(ctx.Param("acid"), ctx.Param("judges_id"));
    GradeH5::Ini(ctx);
  });
  routes.Register("/GradeH5/getJudges", GradeH5::GetJudges);
  routes.Register("/GradeH5/getActive", GradeH5::GetActive);
  routes.Register("/GradeH5/rank", GradeH5::Rank);
  routes.Register("/GradeH5/getStage", GradeH5Stage::GetStage);
  routes.Register("/GradePc/ini", ThenStatus(GradePc::Ini, status));
  routes.Register("/GradePc/switchGrade", ThenStatus(GradePc::SwitchGrade, status));
  routes.Register("/GradePc/switchPlayer", ThenStatus(GradePc::SwitchPlayer, status));
  routes.Register("/GradePc/start", ThenStatus(GradePc::Start, status));
  routes.Register("/GradePc/pause", ThenStatus(GradePc::Pause, status));
  routes.Register("/GradePc/rank", GradePc::Rank);
  routes.Register("/GradePc/total", GradePc::Total);
  // Answers the activity's judge status and has it pushed from now on: to a big screen of the activity in
  // its own room, to any other connection (the management page) in the activity's status room.
  routes.Register("/GradePc/judgeStatus", [status](ws::Context& ctx) {
    if (!ctx.Has("acid")) return pushError(ctx, -1, "acid不能为空");
    const auto acid = ctx.Param("acid");
    status->Follow(acid);
    if (!ctx.Sender()->InRoom(ws::PcRoom(acid))) ctx.Join(StatusRoom(acid), getSenderUuid("status"));
    ctx.Reply(SuccessOf(ctx, status->Build(acid)));
  });
}

ws::Routes GradeRoutes(std::shared_ptr<Cache> cache) {
  ws::Routes routes;
  RegisterCommands(routes, std::move(cache));
  return routes;
}

}  // namespace grade::live
