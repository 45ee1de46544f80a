/*
 * Runs a WebSocket endpoint on two threads of the test process. Each accepted socket has its HTTP
 * request read here, then both are handed to the endpoint, which dispatches messages to the test
 * routes. The destructor stops accepting, waits a bounded time for connections to finish, then
 * joins the threads.
 */
#include "ws_server.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace grade::ws::test {
namespace net = boost::asio;
namespace beast = boost::beast;

Routes TestRoutes() {
  Routes routes;
  routes.Register("/T/join", [](Context& ctx) {
    if (ctx.Has("queue")) ctx.Sender()->SetQueueLimit(std::stoul(ctx.Param("queue")));
    if (ctx.Has("bytes")) ctx.Sender()->SetQueueByteLimit(std::stoul(ctx.Param("bytes")));
    ctx.Join(ctx.Param("room"), ctx.Param("id"));
    if (ctx.Has("room2")) ctx.Join(ctx.Param("room2"), ctx.Param("id2"));  // moves on at once
    ctx.Reply(std::string("joined"));
  });
  routes.Register("/T/echo", [](Context& ctx) {
    ctx.Reply(BuildSuccess(ctx.Route(), boost::json::value(ctx.Has("x") ? ctx.Param("x") : "<absent>")));
  });
  // The lookup of an absent member throws, which is how the handler fails.
  routes.Register("/T/fault", [](Context& ctx) { (void)ctx.Request().at("no such member"); });
  routes.Register("/T/hold", [](Context& ctx) {
    // The thread outlives the handler, so it owns its copies of the resume callback and the sender
    // and never touches ctx.
    std::thread([resume = ctx.Hold(), send = ctx.Sender()]() mutable {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      // Pushed before resuming, so "done" is queued ahead of any reply to the next message.
      send->Push(std::string("done"));
      resume();
    }).detach();
  });
  routes.Register("/T/stale", [](Context& ctx) {
    // Keeps the sender id and changes only the room, without going through ctx.Join.
    ctx.Sender()->SetRoom(ctx.Param("room"), ctx.Sender()->Id());
    ctx.Reply(std::string("moved"));
  });
  return routes;
}

struct WsServer::Impl {
  // Declared first and so destroyed last, after the acceptor that refers to it.
  net::io_context ioc;
  // Port 0 lets the system pick a free port, which Port() reports.
  net::ip::tcp::acceptor acceptor{ioc, {net::ip::make_address("127.0.0.1"), 0}};
  Endpoint endpoint;
  std::vector<std::thread> threads;
  std::atomic<int> running{0};

  Impl(ConnOptions options, Routes routes) : endpoint(std::move(routes), options) {}

  void DoAccept() {
    acceptor.async_accept(net::make_strand(ioc), [this](beast::error_code ec, net::ip::tcp::socket socket) {
      // Closing the acceptor also lands here and ends the accept loop.
      if (ec) return;
      auto stream = std::make_shared<beast::tcp_stream>(std::move(socket));
      auto buffer = std::make_shared<beast::flat_buffer>();
      auto req = std::make_shared<http::Request>();
      // The captured shared pointers keep stream, buffer and request alive until the read
      // completes.
      beast::http::async_read(*stream, *buffer, *req, [this, stream, buffer, req](beast::error_code ec, std::size_t) {
        if (!ec) endpoint.Accept(std::move(*stream), std::move(*req));
      });
      DoAccept();
    });
  }
};

WsServer::WsServer(ConnOptions options, Routes routes) : impl_(std::make_unique<Impl>(options, std::move(routes))) {
  impl_->DoAccept();
  // Set before the threads start, since each one decrements it on leaving run(); it must equal the
  // loop's thread count.
  impl_->running = 2;
  for (int i = 0; i < 2; ++i)
    impl_->threads.emplace_back([impl = impl_.get()] {
      impl->ioc.run();
      --impl->running;
    });
}

// Lets connections whose clients have gone finish their close path (out of the hub first), then stops.
WsServer::~WsServer() {
  net::post(impl_->ioc, [impl = impl_.get()] { impl->acceptor.close(); });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (impl_->running > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Past the deadline this makes run() return even with connections open, so the joins can finish.
  impl_->ioc.stop();
  for (auto& t : impl_->threads) t.join();
}

unsigned short WsServer::Port() const { return impl_->acceptor.local_endpoint().port(); }

}  // namespace grade::ws::test
