// The route table entries of the live-scoring endpoint "/grade".
#pragma once

#include "live/grade_audience.hpp"
#include "ws/routes.hpp"

namespace grade::live {

// Registers the big-screen and judge-terminal commands ("/GradePc/..." and "/GradeH5/..."). The live
// state and the score writer they share are made here and live as long as the routes. limits: what an
// untrusted address of the audience may do.
void RegisterCommands(ws::Routes& routes, const AudienceLimits& limits = {});

// A route table holding just those commands.
ws::Routes GradeRoutes(const AudienceLimits& limits = {});

}  // namespace grade::live
