#include "live/commands.hpp"

#include <memory>
#include <utility>

#include "live/cache.hpp"
#include "live/grade_h5.hpp"
#include "live/grade_h5_stage.hpp"
#include "live/grade_pc.hpp"
#include "live/score_writer.hpp"

namespace grade::live {

void RegisterCommands(ws::Routes& routes) {
  // The show's state and the score writer live as long as the routes; each command is handed what it uses.
  auto cache = std::make_shared<Cache>();
  auto writer = std::make_shared<ScoreWriter>();
  using Command = void (*)(ws::Context&, Cache&);
  const std::pair<const char*, Command> on_stage[] = {
      {"/GradeH5/ini", GradeH5::Ini},
      {"/GradeH5/getJudges", GradeH5::GetJudges},
      {"/GradeH5/getActive", GradeH5::GetActive},
      {"/GradeH5/rank", GradeH5::Rank},
      {"/GradeH5/getStage", GradeH5Stage::GetStage},
      {"/GradePc/ini", GradePc::Ini},
      {"/GradePc/switchGrade", GradePc::SwitchGrade},
      {"/GradePc/switchPlayer", GradePc::SwitchPlayer},
      {"/GradePc/start", GradePc::Start},
      {"/GradePc/pause", GradePc::Pause},
      {"/GradePc/total", GradePc::Total},
  };
  for (auto [path, command] : on_stage)
    routes.Register(path, [cache, command](ws::Context& ctx) { command(ctx, *cache); });
  routes.Register("/GradeH5/score", [cache, writer](ws::Context& ctx) { GradeH5::Score(ctx, *cache, *writer); });
  routes.Register("/GradePc/rank", GradePc::Rank);  // reads stored scores only
}

ws::Routes GradeRoutes() {
  ws::Routes routes;
  RegisterCommands(routes);
  return routes;
}

}  // namespace grade::live
