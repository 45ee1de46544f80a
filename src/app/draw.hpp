// The draw add-on: a test route on each side.
#pragma once

#include <boost/asio/io_context.hpp>

#include "http/route_table.hpp"

namespace grade::app {

void RegisterDrawRoutes(http::RouteTable& routes, boost::asio::io_context& ioc);

}  // namespace grade::app
