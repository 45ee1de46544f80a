/*
 * Keeps buffered standard output moving: a repeating timer flushes it, and a signal handler on the
 * same I/O context flushes once more before the process ends. Each handler holds its timer or
 * signal set by shared pointer, which keeps it alive after the set-up function returns.
 */
#include "app/stdout_flow.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>

namespace grade::app {

namespace net = boost::asio;

namespace {

constexpr auto kFlushEvery = std::chrono::milliseconds(100);

void Tick(const std::shared_ptr<net::steady_timer>& timer) {
  timer->expires_after(kFlushEvery);
  timer->async_wait([timer](boost::system::error_code ec) {
    if (ec) return;
    std::fflush(stdout);
    Tick(timer);
  });
}

}  // namespace

void KeepStdoutFlowing(net::io_context& ioc) {
  Tick(std::make_shared<net::steady_timer>(ioc));
  auto signals = std::make_shared<net::signal_set>(ioc, SIGINT, SIGTERM);
  signals->async_wait([signals](boost::system::error_code ec, int signal) {
    if (ec) return;
    // A null argument flushes every open output stream, not just standard output.
    std::fflush(nullptr);
    // End as the signal itself would have, so that whoever waits sees the same status.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
  });
}

}  // namespace grade::app
