#include "live/commands.hpp"

#include <memory>

#include "live/access_guard.hpp"
#include "live/grade_h5.hpp"
#include "live/grade_h5_stage.hpp"
#include "live/grade_pc.hpp"
#include "live/score_writer.hpp"

namespace grade::live {

void RegisterCommands(ws::Routes& routes) {
  auto writer = std::make_shared<ScoreWriter>();
  routes.Register("/GradeH5/score", [writer](ws::Context& ctx) { GradeH5::Score(ctx, *writer); });
  routes.Register("/GradeH5/ini", GradeH5::Ini);
  routes.Register("/GradeH5/getJudges", GradeH5::GetJudges);
  routes.Register("/GradeH5/getActive", GradeH5::GetActive);
  routes.Register("/GradeH5/rank", GradeH5::Rank);
  routes.Register("/GradeH5/getStage", GradeH5Stage::GetStage);
  routes.Register("/GradePc/ini", OrganiserOnly(GradePc::Ini));
  routes.Register("/GradePc/switchGrade", OrganiserOnly(GradePc::SwitchGrade));
  routes.Register("/GradePc/switchPlayer", OrganiserOnly(GradePc::SwitchPlayer));
  routes.Register("/GradePc/start", OrganiserOnly(GradePc::Start));
  routes.Register("/GradePc/pause", OrganiserOnly(GradePc::Pause));
  routes.Register("/GradePc/rank", OrganiserOnly(GradePc::Rank));
  routes.Register("/GradePc/total", OrganiserOnly(GradePc::Total));
}

ws::Routes GradeRoutes() {
  ws::Routes routes;
  RegisterCommands(routes);
  return routes;
}

}  // namespace grade::live
