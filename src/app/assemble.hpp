// Assembles the server: layers, static routes, the page, the API and the WebSocket endpoints.
#pragma once

#include <boost/asio/io_context.hpp>

#include <memory>
#include <string>

#include "http/route_table.hpp"
#include "live/grade_audience.hpp"

namespace grade::app {

std::shared_ptr<const http::RouteTable> NewRouter(boost::asio::io_context& ioc, const std::string& port,
                                                  const live::AudienceLimits& audience = {});

}  // namespace grade::app
