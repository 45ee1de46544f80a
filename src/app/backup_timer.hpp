// The periodic backup: while judges are scoring, a copy of the database every five minutes.
#pragma once

namespace boost::asio {
class io_context;
}

namespace grade::app {

// Checks once a minute whether a periodic backup is due. Call once, with the server's I/O context.
void KeepBackingUp(boost::asio::io_context& ioc);

}  // namespace grade::app
