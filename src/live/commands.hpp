// The route table entries of the live-scoring endpoint "/grade".
#pragma once

#include <boost/asio/any_io_executor.hpp>

#include "live/grade_audience.hpp"
#include "ws/routes.hpp"

namespace grade::live {

// Registers the big-screen and judge-terminal commands ("/GradePc/..." and "/GradeH5/..."). The live
// state and the score writer they share are made here and live as long as the routes; their throttled
// pushes run on executor (the I/O threads). limits: what an untrusted address of the audience may do.
void RegisterCommands(ws::Routes& routes, boost::asio::any_io_executor executor, const AudienceLimits& limits = {});

// A route table holding just those commands.
ws::Routes GradeRoutes(boost::asio::any_io_executor executor, const AudienceLimits& limits = {});

}  // namespace grade::live
