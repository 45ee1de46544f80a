#include "ws/room_contain.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <algorithm>
#include <atomic>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "ws/detail/print_line.hpp"

namespace grade::ws {
namespace net = boost::asio;

struct RoomContain::Impl {
  using Members = std::vector<std::shared_ptr<Send>>;

  struct Room {
    std::string id;
    std::unordered_map<std::string, std::shared_ptr<Send>> senders;
    // The members by line, as they were after the last change of membership; made again at the first
    // delivery after a change, so that a broadcast copies nothing per member and a wave of joins costs
    // nothing.
    std::vector<std::shared_ptr<const Members>> lines;
  };

  // The hub is a strand of the server's own I/O threads when it was attached to them, so that no extra
  // thread competes for the cores; otherwise (tools, unit tests) it runs on a thread of its own.
  std::unique_ptr<net::io_context> own_ioc;
  std::optional<net::executor_work_guard<net::io_context::executor_type>> work;
  net::strand<net::io_context::executor_type> strand;
  std::unordered_map<std::string, Room> rooms;  // touched only on the hub's strand
  std::thread thread;

  // Deliveries go out on lines, one strand each, so that a large room's members are served by all I/O
  // threads at once. A sender always takes the same line (its Turn), and each line hands out its
  // deliveries whole and oldest first, so each member still gets messages in the order the hub made them.
  // Membership is checked again at hand-out: a member that moved on or closed in between gets nothing.
  struct Delivery {
    std::string room_id;
    std::shared_ptr<const Members> members;  // this line's part of the room as it was then
    Message msg;
    bool single = false;
    bool unchecked = false;  // for the member whatever its room (a refused join's answer)
    std::size_t next = 0;
  };
  struct Line {
    explicit Line(net::strand<net::io_context::executor_type> s) : strand(std::move(s)) {}
    net::strand<net::io_context::executor_type> strand;
    std::mutex mutex;
    std::deque<Delivery> pending;  // guarded by mutex; only the one handing out takes from the front
    // Someone hands out on this line: its strand's Pump is posted or running, or the hub hands out
    // directly. Guarded by mutex.
    bool pumping = false;
  };
  std::vector<std::unique_ptr<Line>> lines;
  // A large room is handed out a slice per turn of its line, so that other work on that thread (a judge's
  // reply, the next score) is not held up for a whole room.
  static constexpr std::size_t kSlice = 64;

  // Member counts and watchers, read from any thread.
  mutable std::mutex watch_mutex;
  std::unordered_map<std::string, std::size_t> counts;        // guarded by watch_mutex
  std::vector<std::weak_ptr<const Watcher>> watchers;         // guarded by watch_mutex

  static std::size_t LineCount() {
    const auto cores = std::thread::hardware_concurrency();
    return std::clamp<std::size_t>(cores, 1, 8);
  }

  // After every change of a room's membership, on the hub.
  void Changed(Room& room, std::size_t members) {
    room.lines.clear();
    std::vector<std::shared_ptr<const Watcher>> live;
    {
      std::lock_guard lock(watch_mutex);
      if (members) counts[room.id] = members;
      else counts.erase(room.id);
      std::erase_if(watchers, [&](const auto& w) {
        auto fn = w.lock();
        if (!fn) return true;
        live.push_back(std::move(fn));
        return false;
      });
    }
    for (const auto& fn : live) (*fn)(room.id);
  }

  explicit Impl(net::io_context* shared)
      : own_ioc(shared ? nullptr : std::make_unique<net::io_context>(1)),
        strand(net::make_strand(shared ? *shared : *own_ioc)) {
    for (std::size_t i = 0; i < LineCount(); ++i)
      lines.push_back(std::make_unique<Line>(net::make_strand(shared ? *shared : *own_ioc)));
    if (own_ioc) {
      work.emplace(net::make_work_guard(*own_ioc));
      thread = std::thread([this] { own_ioc->run(); });
    }
  }
  ~Impl() {
    if (!own_ioc) return;
    work.reset();
    own_ioc->stop();
    thread.join();
  }

  template <class F>
  void Post(F&& f) {
    net::post(strand, std::forward<F>(f));
  }

  void DoRegister(const std::shared_ptr<Send>& s, const std::string& room_id, const std::string& send_id) {
    auto [it, created] = rooms.try_emplace(room_id);
    if (created) it->second.id = room_id;
    auto [member, added] = it->second.senders.try_emplace(send_id, s);
    if (!added) {
      // On s's line, behind what the hub gave s before.
      static const Message refusal = MakeMessage(Build(-1, "绑定 sender 失败", nullptr, Router{"/", "/"}));
      Hand(s->Turn() % lines.size(), Delivery{room_id, std::make_shared<const Members>(Members{s}), refusal, false, true});
      return;
    }
    Changed(it->second, it->second.senders.size());
  }

  // Only the entry that is s itself goes: a connection refused under an id already taken must not
  // remove the member that holds it.
  void Remove(const std::string& room_id, const std::string& send_id, const Send& s, bool drop_empty) {
    auto room = rooms.find(room_id);
    if (room == rooms.end()) return;
    auto& senders = room->second.senders;
    auto member = senders.find(send_id);
    const bool left = member != senders.end() && member->second.get() == &s;
    if (left) senders.erase(member);
    const auto members = senders.size();
    if (left) Changed(room->second, members);
    if (drop_empty && senders.empty()) rooms.erase(room);
  }

  const std::vector<std::shared_ptr<const Members>>& LinesOf(Room& room) {
    if (!room.lines.empty()) return room.lines;
    std::vector<Members> split(lines.size());
    for (const auto& member : room.senders) split[member.second->Turn() % lines.size()].push_back(member.second);
    for (auto& part : split) room.lines.push_back(std::make_shared<const Members>(std::move(part)));
    return room.lines;
  }

  void DoBroadcast(const std::string& room_id, const Message& msg) {
    auto room = rooms.find(room_id);
    if (room == rooms.end()) return;  // nobody there: dropped
    DropMovedOn(room->second);
    const auto& parts = LinesOf(room->second);
    for (std::size_t line = 0; line < parts.size(); ++line)
      if (!parts[line]->empty()) Hand(line, Delivery{room_id, parts[line], msg});
  }

  void DoDismiss(const std::string& room_id, const Message& msg) {
    auto room = rooms.find(room_id);
    if (room == rooms.end()) return;
    std::vector<Members> split(lines.size());
    for (const auto& member : room->second.senders) {
      // One that moved on meanwhile keeps its new room.
      if (member.second->LeaveRoom(room_id)) split[member.second->Turn() % lines.size()].push_back(member.second);
    }
    // Unchecked: the members are out of the room before the message reaches them.
    for (std::size_t line = 0; line < split.size(); ++line)
      if (!split[line].empty())
        Hand(line, Delivery{room_id, std::make_shared<const Members>(std::move(split[line])), msg, false, true});
    room->second.senders.clear();
    Changed(room->second, 0);
    rooms.erase(room);
  }

  void DoSingle(const std::string& send_id, const std::string& room_id, const Message& msg) {
    auto room = rooms.find(room_id);
    if (room == rooms.end()) return;
    auto member = room->second.senders.find(send_id);
    if (member == room->second.senders.end()) return;
    const auto s = member->second;
    if (!s->InRoom(room_id)) {
      DropMovedOn(room->second);
      detail::PrintLine(std::string("IsClosed：") + (s->IsClosed() ? "true" : "false"));
      return;
    }
    Hand(s->Turn() % lines.size(), Delivery{room_id, std::make_shared<const Members>(Members{s}), msg, true});
  }

  // On the hub. A line with nothing to hand out gets its first slice from the hub itself, without waiting
  // for the line's strand (a score's push reaches a small room in one hop); the rest, and anything for a
  // busy line, queues on the line in order.
  void Hand(std::size_t index, Delivery delivery) {
    auto& line = *lines[index];
    std::unique_lock lock(line.mutex);
    if (!line.pumping) {
      line.pumping = true;  // nobody else hands out on this line until it is clear again
      lock.unlock();
      const auto& members = *delivery.members;
      for (std::size_t budget = kSlice; budget > 0 && delivery.next < members.size(); --budget)
        HandOut(delivery, members[delivery.next++]);
      lock.lock();
      if (delivery.next < members.size()) line.pending.push_front(std::move(delivery));
      if (line.pending.empty()) {
        line.pumping = false;
        return;
      }
    } else {
      line.pending.push_back(std::move(delivery));
      return;
    }
    lock.unlock();
    net::post(line.strand, [this, &line] { Pump(line); });
  }

  void Pump(Line& line) {
    std::unique_lock lock(line.mutex);
    for (std::size_t budget = kSlice; budget > 0 && !line.pending.empty();) {
      // The front stays put while the hub appends: a deque's elements do not move when it grows.
      auto& delivery = line.pending.front();
      lock.unlock();
      const auto& members = *delivery.members;
      for (; budget > 0 && delivery.next < members.size(); --budget) HandOut(delivery, members[delivery.next++]);
      const bool whole = delivery.next == members.size();
      lock.lock();
      if (whole) line.pending.pop_front();
    }
    if (line.pending.empty()) {
      line.pumping = false;
      return;
    }
    lock.unlock();
    net::post(line.strand, [this, &line] { Pump(line); });
  }

  // On a line's strand. A member that moved on since the hub looked is skipped here and dropped from the
  // room at the room's next delivery.
  void HandOut(const Delivery& delivery, const std::shared_ptr<Send>& s) {
    if (delivery.unchecked) return s->Deliver(delivery.msg);
    if (!s->InRoom(delivery.room_id) || s->IsClosed()) {
      if (delivery.single) detail::PrintLine(std::string("IsClosed：") + (s->IsClosed() ? "true" : "false"));
      return;
    }
    s->Deliver(delivery.msg);
  }

  // Members whose RoomId names another room have moved on: drop them from this room's table (on the hub,
  // before each delivery to the room).
  void DropMovedOn(Room& room) {
    const auto before = room.senders.size();
    std::erase_if(room.senders, [&](const auto& member) {
      if (member.second->InRoom(room.id)) return false;
      detail::PrintLine("已不在房间");
      return true;
    });
    if (room.senders.size() != before) Changed(room, room.senders.size());
  }
};

RoomContain::RoomContain(net::io_context* shared) : impl_(std::make_unique<Impl>(shared)) {}
RoomContain::~RoomContain() = default;

bool RoomContain::RunsOn(const net::io_context& ioc) const {
  return !impl_->own_ioc && &impl_->strand.get_inner_executor().context() == &ioc;
}

void RoomContain::Register(std::shared_ptr<Send> s) {
  // The ids as they are now: read on the hub, a quick second Move would already have replaced them, and
  // the connection would be refused under its own new id and left out of its room.
  std::string room_id = s->RoomId(), send_id = s->Id();
  impl_->Post([impl = impl_.get(), s = std::move(s), room_id = std::move(room_id), send_id = std::move(send_id)] {
    impl->DoRegister(s, room_id, send_id);
  });
}

void RoomContain::Unregister(std::shared_ptr<Send> s, std::function<void()> done) {
  impl_->Post([impl = impl_.get(), s = std::move(s), done = std::move(done)] {
    impl->Remove(s->RoomId(), s->Id(), *s, true);
    if (done) done();
  });
}

void RoomContain::Leave(std::shared_ptr<Send> s, std::string room_id, std::string send_id) {
  impl_->Post([impl = impl_.get(), s = std::move(s), room_id = std::move(room_id),
               send_id = std::move(send_id)] { impl->Remove(room_id, send_id, *s, false); });
}

void RoomContain::Move(const std::shared_ptr<Send>& s, std::string room_id, std::string send_id) {
  Leave(s, s->RoomId(), s->Id());
  s->SetRoom(std::move(room_id), std::move(send_id));
  Register(s);
}

void RoomContain::Single(std::string send_id, std::string room_id, Message msg) {
  impl_->Post([impl = impl_.get(), send_id = std::move(send_id), room_id = std::move(room_id),
               msg = std::move(msg)] { impl->DoSingle(send_id, room_id, msg); });
}

void RoomContain::Broadcast(std::string room_id, Message msg) {
  impl_->Post([impl = impl_.get(), room_id = std::move(room_id), msg = std::move(msg)] {
    impl->DoBroadcast(room_id, msg);
  });
}

void RoomContain::Broadcast(std::vector<std::string> room_ids, Message msg) {
  impl_->Post([impl = impl_.get(), room_ids = std::move(room_ids), msg = std::move(msg)] {
    for (const auto& room_id : room_ids) impl->DoBroadcast(room_id, msg);
  });
}

void RoomContain::Dismiss(std::string room_id, Message msg) {
  impl_->Post([impl = impl_.get(), room_id = std::move(room_id), msg = std::move(msg)] {
    impl->DoDismiss(room_id, msg);
  });
}

std::map<std::string, std::vector<std::string>> RoomContain::Snapshot() {
  std::promise<std::map<std::string, std::vector<std::string>>> result;
  auto future = result.get_future();
  impl_->Post([impl = impl_.get(), &result] {
    std::map<std::string, std::vector<std::string>> table;
    for (const auto& [id, room] : impl->rooms) {
      auto& ids = table[id];
      for (const auto& member : room.senders) ids.push_back(member.first);
      std::sort(ids.begin(), ids.end());
    }
    result.set_value(std::move(table));
  });
  return future.get();
}

std::size_t RoomContain::Members(std::string_view room_id) const {
  std::lock_guard lock(impl_->watch_mutex);
  auto it = impl_->counts.find(std::string(room_id));
  return it == impl_->counts.end() ? 0 : it->second;
}

std::shared_ptr<const RoomContain::Watcher> RoomContain::Watch(Watcher fn) {
  auto token = std::make_shared<const Watcher>(std::move(fn));
  std::lock_guard lock(impl_->watch_mutex);
  impl_->watchers.push_back(token);
  return token;
}

namespace {
std::atomic<net::io_context*> g_hub_context{nullptr};
}  // namespace

bool AttachRoomContain(net::io_context& ioc) {
  g_hub_context.store(&ioc);  // read once, when the hub is created
  return NewRoomContain().RunsOn(ioc);
}

RoomContain& NewRoomContain() {
  // Never destroyed: connections may still reach it while the process ends.
  static RoomContain* hub = new RoomContain(g_hub_context.load());
  return *hub;
}

bool Broadcast(std::string room_id, std::string msg) {
  NewRoomContain().Broadcast(std::move(room_id), MakeMessage(std::move(msg)));
  return true;
}

void Dismiss(std::string room_id, std::string msg) {
  NewRoomContain().Dismiss(std::move(room_id), MakeMessage(std::move(msg)));
}

}  // namespace grade::ws
