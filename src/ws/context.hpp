// What every WebSocket handler receives: its connection's sending side, the hub, and the message being
// handled with its route. Whatever else a handler needs, its route table gives it when it registers it.
#pragma once

#include <boost/json/object.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "http/request.hpp"
#include "http/response.hpp"
#include "ws/envelope.hpp"
#include "ws/room_contain.hpp"
#include "ws/send.hpp"

namespace grade::ws {

namespace detail {
class Conn;
}

// Lets a handler finish after it has returned (a score waiting for its commit): the connection reads its
// next message only once this is called, from any thread. Dropping it uncalled also resumes reading.
class Resume {
 public:
  Resume() = default;
  explicit Resume(std::function<void(bool keep_open)> fn) : fn_(std::move(fn)) {}
  Resume(Resume&& other) noexcept : fn_(std::exchange(other.fn_, nullptr)) {}
  Resume& operator=(Resume&& other) noexcept {
    if (this != &other) {
      Finish(true);
      fn_ = std::exchange(other.fn_, nullptr);
    }
    return *this;
  }
  ~Resume() { Finish(true); }

  void operator()() { Finish(true); }  // read the next message
  void Fail() { Finish(false); }       // close the connection instead (the caller has logged the fault)

 private:
  void Finish(bool keep_open) {
    if (auto fn = std::exchange(fn_, nullptr)) fn(keep_open);
  }
  std::function<void(bool)> fn_;
};

// The other end as its upgrade request showed it: what the access rules look at.
using Peer = http::RequestHead;

// One per connection, used only on its strand, so handlers of one connection never run at once.
class Context {
 public:
  Context(std::shared_ptr<Send> send, RoomContain& hub) : send_(std::move(send)), hub_(&hub) {}

  const std::shared_ptr<Send>& Sender() const { return send_; }
  RoomContain& Hub() const { return *hub_; }

  const ws::Peer& Peer() const { return peer_; }

  // The route of the message being handled: replies and pushes it causes carry it.
  const Router& Route() const { return route_; }
  const std::string& Class() const { return route_.class_name; }
  const std::string& Type() const { return route_.type; }

  // The whole message, "route" included, and its text after trimming.
  const boost::json::object& Request() const { return request_; }
  std::string_view Text() const { return text_; }
  // A member is given when the message has it, whatever its value (null and "" count).
  bool Has(std::string_view key) const { return request_.contains(key); }
  // A member read as text: strings unescaped, numbers as written, null or absent as empty text.
  std::string Param(std::string_view key) const;

  // Into this connection's own queue, in the order the handler produces them.
  void Reply(Message msg) { send_->Push(std::move(msg)); }
  void Reply(std::string bytes) { send_->Push(std::move(bytes)); }
  // Moves this connection into a room under a new sender id (leave, new ids, join).
  void Join(std::string room_id, std::string send_id) { hub_->Move(send_, std::move(room_id), std::move(send_id)); }
  // Keeps the next message unread until the returned Resume is called.
  Resume Hold();

 private:
  friend class detail::Conn;

  std::shared_ptr<Send> send_;
  RoomContain* hub_;
  ws::Peer peer_;
  Router route_;
  boost::json::object request_;
  std::string text_;
  mutable std::optional<std::map<std::string, std::string, std::less<>>> params_;  // parsed on first use
  std::function<Resume()> hold_;
  bool held_ = false;
};

}  // namespace grade::ws
