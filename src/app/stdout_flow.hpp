// Standard output carries a line per request; it is block buffered and flushed here instead of once a line.
#pragma once

namespace boost::asio {
class io_context;
}

namespace grade::app {

// Flushes standard output ten times a second, and before the process ends on SIGINT or SIGTERM (which
// then ends it as the signal would have). Call once, with the server's I/O context.
void KeepStdoutFlowing(boost::asio::io_context& ioc);

}  // namespace grade::app
