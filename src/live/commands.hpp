// The route table entries of the live-scoring endpoint "/grade".
#pragma once

#include "ws/routes.hpp"

namespace grade::live {

// Registers the big-screen and judge-terminal commands ("/GradePc/..." and "/GradeH5/..."). The live
// state and the score writer they share are made here and live as long as the routes.
void RegisterCommands(ws::Routes& routes);

// A route table holding just those commands.
ws::Routes GradeRoutes();

}  // namespace grade::live
