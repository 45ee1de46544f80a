// The route table entries of the live-scoring endpoint "/grade".
#pragma once

#include <memory>

#include "live/cache.hpp"
#include "ws/routes.hpp"

namespace grade::live {

// Registers the big-screen and judge-terminal commands ("/GradePc/..." and "/GradeH5/..."). The score
// writer and the judge status they share live as long as the routes; cache is the endpoint's live state.
void RegisterCommands(ws::Routes& routes, std::shared_ptr<Cache> cache);

// A route table holding just those commands.
ws::Routes GradeRoutes(std::shared_ptr<Cache> cache);

}  // namespace grade::live
