// Load generator for the live channel: seeds an activity through the management routes of a running
// server on 127.0.0.1, opens a big screen (ini, switchPlayer, start) and J judge terminals (ini), then
// lets every judge score in a closed loop (send, wait for its own push) for S seconds. Reports scores per
// second, the judges' round-trip latency and the send-to-big-screen latency, as a table and a JSON line.
//
//   loadgen --port 3001 [--judges 20] [--players 10] [--items 0] [--seconds 10] [--warmup 1] [--ids 1]
//           [--phones 0] [--vote-seconds 10] [--phone-addresses 0]
// --ids 1 makes every score name its round and player and carry a score id, as the judge page sends them.
// --phones N turns the activity's audience voting on and adds N audience phones (connected and given their
// device before the window), each voting once for the player on stage, spread evenly over the first
// --vote-seconds of the window while the judges score. It reports the votes acknowledged and counted (the
// management route's count afterwards) and how long after the last acknowledged vote the big screen's
// audience figure showed all of them. --phone-addresses 1 connects each phone from an address of its own
// (127.1.0.1, 127.1.0.2, ...: 250 to a /24), as phones on a venue network are: untrusted, each given its
// own device under the per-address limits; otherwise the phones come from 127.0.0.1, a trusted address.
// --pid PID (the server's) adds the server's CPU time per score over the judges' loops (user + system time
// from /proc, divided by every score acknowledged meanwhile).
//
//   loadgen --port 3001 --fanout 1000 [--rounds 100] [--pid PID]
// Fan-out instead: one judge, K terminals signed in as that judge (its room), a big screen of the activity,
// then one more terminal of that judge scores R times, one at a time, each once every terminal has the last.
// Reports from the send until the first of the K has the score's push and until the last has it, the big
// screen's copy and the scoring terminal's own receipt (p50/p99/max).
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/json.hpp>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <sstream>
#include <atomic>
#include <mutex>
#include <thread>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/json_text.hpp"
#include "support/clients.hpp"

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace json = boost::json;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using Ws = websocket::stream<beast::tcp_stream>;

struct Options {
  unsigned short port = 3001;
  int judges = 20;
  int players = 10;
  int items = 0;
  double seconds = 10;
  double warmup = 1;
  bool ids = false;  // each score names its round and player and carries a score id of its own
  int phones = 0;
  double vote_seconds = 10;
  bool phone_addresses = false;  // each phone from an address of its own
  int pid = 0;                   // the server's, for its CPU time
  int fanout = 0;                // K of the fan-out run; 0 for the judges' run
  int rounds = 100;
};

Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string name = argv[i];
    double v = std::atof(argv[i + 1]);
    if (name == "--port") o.port = static_cast<unsigned short>(v);
    else if (name == "--judges") o.judges = static_cast<int>(v);
    else if (name == "--players") o.players = static_cast<int>(v);
    else if (name == "--items") o.items = static_cast<int>(v);
    else if (name == "--seconds") o.seconds = v;
    else if (name == "--warmup") o.warmup = v;
    else if (name == "--ids") o.ids = v != 0;
    else if (name == "--phones") o.phones = static_cast<int>(v);
    else if (name == "--vote-seconds") o.vote_seconds = v;
    else if (name == "--phone-addresses") o.phone_addresses = v != 0;
    else if (name == "--pid") o.pid = static_cast<int>(v);
    else if (name == "--fanout") o.fanout = static_cast<int>(v);
    else if (name == "--rounds") o.rounds = static_cast<int>(v);
    else throw std::runtime_error("unknown option " + name);
  }
  // Bounded runs: the server drops a connection after 120 s without a keep-alive.
  o.judges = std::clamp(o.judges, 1, 2000);
  o.players = std::clamp(o.players, 1, 10000);
  o.items = std::clamp(o.items, 0, 50);
  o.seconds = std::clamp(o.seconds, 0.5, 100.0);
  o.warmup = std::clamp(o.warmup, 0.0, 10.0);
  o.phones = std::clamp(o.phones, 0, 10000);
  o.vote_seconds = std::clamp(o.vote_seconds, 0.1, o.seconds);
  o.fanout = std::clamp(o.fanout, 0, 20000);
  o.rounds = std::clamp(o.rounds, 1, 10000);
  if (o.fanout > 0) o.judges = 1;
  return o;
}

// ---- seeding through the management routes ----

json::object CallManage(unsigned short port, const std::string& route,
                        const std::vector<std::pair<std::string, std::string>>& params) {
  auto reply = grade::test::Manage(port, route, params);
  if (reply.status != 200) throw std::runtime_error(route + ": HTTP " + std::to_string(reply.status));
  auto value = json::parse(reply.body);
  auto& object = value.as_object();
  if (object.at("code").as_int64() != 0) throw std::runtime_error(route + ": " + json::serialize(object));
  return object;
}

std::string IdText(const json::value& v) { return v.is_string() ? std::string(v.as_string()) : json::serialize(v); }

// The top of every score range the load generator sets up.
constexpr const char* kMaxScore = "1000000000";

struct Seeded {
  std::string acid, grade_id, player_id;
  std::vector<std::string> judges, items;
};

Seeded Seed(const Options& o) {
  Seeded s;
  const auto name = "loadgen-" + std::to_string(std::chrono::system_clock::now().time_since_epoch().count());
  CallManage(o.port, "active/create", {{"active_name", name}, {"begin_time", "0"}, {"end_time", "4102444800"}});
  auto list = CallManage(o.port, "active/getList", {{"active_name", name}, {"limit", "1"}, {"page", "1"}});
  s.acid = IdText(list.at("data").as_array().at(0).at("id"));
  s.grade_id = IdText(CallManage(o.port, "grade/edit", {{"acid", s.acid}, {"name", "load"}, {"sort", "1"}})
                          .at("data").at("id"));
  for (int p = 0; p < o.players; ++p) {
    auto id = IdText(CallManage(o.port, "gradePlayer/edit",
                                {{"acid", s.acid}, {"grade_id", s.grade_id}, {"sort", std::to_string(p + 1)},
                                 {"column_1", std::to_string(p + 1)}, {"column_2", "player"}})
                         .at("data").at("id"));
    if (p == 0) s.player_id = id;
  }
  for (int j = 0; j < o.judges; ++j) {
    s.judges.push_back(IdText(CallManage(o.port, "gradeJudges/edit",
                                         {{"acid", s.acid}, {"sort", std::to_string(j + 1)},
                                          {"info", "judge " + std::to_string(j + 1)}})
                                  .at("data").at("id")));
  }
  // A score is its judge's sequence number, so the range must hold every number a run sends: the server
  // refuses scores outside the activity's range (the items' ranges add up to it when scoring by items).
  CallManage(o.port, "gradeSetting/edit",
             {{"acid", s.acid}, {"score_rule", "0"}, {"round_num", "2"}, {"on_auto_score", "0"}, {"mode", "1"},
              {"max_score", kMaxScore}, {"min_score", "0"}, {"on_update_score", "0"}, {"on_auto_grade", "0"}});
  if (o.phones > 0) CallManage(o.port, "gradeVote/editSetting", {{"acid", s.acid}, {"audience_vote", "1"}});
  for (int i = 0; i < o.items; ++i) {
    s.items.push_back(IdText(CallManage(o.port, "gradeItem/edit",
                                        {{"acid", s.acid}, {"name", "item " + std::to_string(i + 1)},
                                         {"sort", std::to_string(i + 1)}, {"max_score", kMaxScore}, {"min_score", "0"}})
                                 .at("data").at("id")));
  }
  return s;
}

// ---- the live channel ----

std::string Request(const std::string& class_name, const std::string& type, json::object members) {
  members["route"] = json::object{{"class", class_name}, {"type", type}};
  return json::serialize(members);
}

// The few requests of the set-up, built outside the coroutines (g++ 12 cannot keep a braced list's
// backing array in a coroutine frame).
std::string ScreenIni(const Seeded& s) { return Request("GradePc", "ini", {{"acid", s.acid}}); }
std::string ScreenSwitchPlayer(const Seeded& s) {
  return Request("GradePc", "switchPlayer", {{"acid", s.acid}, {"grade_id", s.grade_id}, {"player_id", s.player_id}});
}
std::string ScreenStart(const Seeded& s) { return Request("GradePc", "start", {{"acid", s.acid}, {"grade_id", s.grade_id}}); }
std::string JudgeIni(const Seeded& s, const std::string& judge) {
  return Request("GradeH5", "ini", {{"acid", s.acid}, {"judges_id", judge}});
}

// The stream runs on ex (the big screen has a thread of its own), the caller's coroutine wherever it runs.
// idle: how long a silent connection may stay so (an audience phone waits for its moment to vote).
// from: the local address to connect from (the caller keeps it until this returns); empty for the
// system's choice (127.0.0.1).
const std::string kAnyAddress;
net::awaitable<std::unique_ptr<Ws>> Connect(unsigned short port, net::any_io_executor ex,
                                            std::chrono::seconds idle = std::chrono::seconds(10),
                                            const std::string& from = kAnyAddress) {
  auto ws = std::make_unique<Ws>(ex);
  if (!from.empty()) {
    auto& socket = beast::get_lowest_layer(*ws).socket();
    socket.open(tcp::v4());
    socket.bind(tcp::endpoint(net::ip::make_address(from), 0));
  }
  co_await beast::get_lowest_layer(*ws).async_connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port),
                                                      net::use_awaitable);
  beast::get_lowest_layer(*ws).socket().set_option(tcp::no_delay(true));
  beast::get_lowest_layer(*ws).expires_never();
  // Every wait is bounded: a connection that stays silent for 5 s is pinged, and closed when its peer has
  // not answered 5 s later (the server answers pings itself, so an idle terminal stays connected).
  websocket::stream_base::timeout timeout{std::chrono::seconds(10), idle, true};
  ws->set_option(timeout);
  co_await ws->async_handshake("127.0.0.1:" + std::to_string(port), "/grade", net::use_awaitable);
  ws->text(true);
  co_return ws;
}

// Reads until a message of the route arrives (at most 1000 others are skipped).
net::awaitable<json::object> ReadRoute(Ws& ws, const std::string& class_name, const std::string& type) {
  beast::flat_buffer buffer;
  for (int skipped = 0; skipped < 1000; ++skipped) {
    buffer.clear();
    co_await ws.async_read(buffer, net::use_awaitable);
    auto value = json::parse(beast::buffers_to_string(buffer.data()));
    auto& msg = value.as_object();
    const auto* route = msg.if_contains("route");
    if (route && route->at("class") == class_name.c_str() && route->at("type") == type.c_str()) co_return msg;
  }
  throw std::runtime_error("no " + class_name + "/" + type + " message");
}

struct JudgeState {
  struct Sent {
    std::uint64_t seq = 0;  // the score's sequence number, which is also its score text
    Clock::time_point at;
    bool on_screen = false;
  };
  std::string id;
  std::unique_ptr<Ws> ws;
  std::uint64_t sent_seq = 0;  // of the score in flight
  Clock::time_point sent;
  // The last few scores: the big screen's copy may arrive after the judge has sent the next one.
  std::array<Sent, 8> recent;
};

struct Phone {
  std::unique_ptr<Ws> ws;
  std::string token;
};

struct Stats {
  std::vector<double> rtt_us, screen_us;
  std::uint64_t scores = 0, stray = 0;
  // Audience: votes acknowledged, the last acknowledgement, and when the big screen's figure first showed
  // every vote (guarded by the session's mutex: the screen has its own thread).
  std::uint64_t votes = 0, vote_errors = 0;
  std::int64_t figure_count = 0;
  Clock::time_point last_vote, figure_complete;
  std::atomic<std::uint64_t> errors{0};  // counted on both threads
  double cpu_begin_us = 0, cpu_end_us = 0;  // the server's, at the window's ends (--pid)
  Clock::time_point window_begin, window_end;
  bool InWindow(Clock::time_point t) const { return t >= window_begin && t < window_end; }
};

// A process's user + system CPU time so far, in µs; 0 when it cannot be read.
double ProcessCpuUs(int pid) {
  if (pid <= 0) return 0;
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const auto name_end = text.rfind(')');
  if (name_end == std::string::npos) return 0;
  // After the name: the state (field 3), then fields 4..13, then utime (14) and stime (15) in ticks.
  std::istringstream rest(text.substr(name_end + 1));
  std::string skipped;
  for (int field = 3; field <= 13; ++field) rest >> skipped;
  double utime = 0, stime = 0;
  rest >> utime >> stime;
  return (utime + stime) * 1e6 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double Percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  auto k = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
  return v[k];
}

std::string ScoreText(const Seeded& s, const JudgeState& j, int items, bool ids) {
  std::string text = R"({"route":{"class":"GradeH5","type":"score"},"acid":")" + s.acid + R"(","judges_id":")" +
                     j.id + R"(","score":")" + std::to_string(j.sent_seq) + "\"";
  if (ids) {
    // 32 hex digits, as a judge page makes them; unique per judge and score.
    char id[33];
    std::snprintf(id, sizeof id, "%016llx%016llx", static_cast<unsigned long long>(std::stoull(j.id)),
                  static_cast<unsigned long long>(j.sent_seq));
    text += R"(,"grade_id":")" + s.grade_id + R"(","player_id":")" + s.player_id + R"(","score_id":")" + id + "\"";
  }
  if (items > 0) {
    text += R"(,"itemScore":{)";
    for (int i = 0; i < items; ++i) {
      if (i) text += ",";
      text += "\"" + s.items[static_cast<std::size_t>(i)] + "\":\"" + std::to_string((j.sent_seq + i) % 10) + "\"";
    }
    text += "}";
  }
  return text + "}";
}

// Everything a run's coroutines share; each holds it, so none outlives what it touches.
struct Session {
  Session(const Options& o, const Seeded& s, Stats& stats) : o(o), s(s), stats(stats) {}
  const Options& o;
  const Seeded& s;
  Stats& stats;
  std::unique_ptr<Ws> screen;
  std::vector<JudgeState> judges;  // not resized once the judges loop
  std::vector<Phone> phones;
  std::map<std::string, JudgeState*> by_id;
  std::atomic<int> running{0};
  // The big screen reads on its own thread so that it keeps up with every judge's push, as a real
  // screen does; it shares the judges' recent scores and its own figures under this lock.
  std::mutex mutex;
};

net::awaitable<void> JudgeLoop(std::shared_ptr<Session> session, std::size_t index) {
  auto& j = session->judges[index];
  auto& stats = session->stats;
  const auto& o = session->o;
  beast::flat_buffer buffer;
  try {
    // At most one score per 10 µs of the run: the loop ends by time, and by count should time stall.
    const auto max_scores = static_cast<std::uint64_t>(o.seconds * 100000) + 1000;
    for (std::uint64_t n = 0; n < max_scores && Clock::now() < stats.window_end; ++n) {
      j.sent_seq = n + 1;
      auto text = ScoreText(session->s, j, o.items, o.ids);
      j.sent = Clock::now();
      {
        std::lock_guard lock(session->mutex);
        j.recent[j.sent_seq % j.recent.size()] = {j.sent_seq, j.sent, false};
      }
      co_await j.ws->async_write(net::buffer(text), net::use_awaitable);
      // Only this judge's own pushes arrive in its room; anything else is skipped.
      for (int skipped = 0;; ++skipped) {
        if (skipped > 1000) throw std::runtime_error("judge " + j.id + " got no score push");
        buffer.clear();
        co_await j.ws->async_read(buffer, net::use_awaitable);
        auto msg = beast::buffers_to_string(buffer.data());
        if (msg.find(R"("route":{"class":"GradeH5","type":"score"})") == std::string::npos) continue;
        auto now = Clock::now();
        if (msg.rfind(R"({"code":0,)", 0) != 0) {
          ++stats.errors;
          std::cerr << "judge " << j.id << ": " << msg << "\n";
        } else if (stats.InWindow(j.sent)) {
          ++stats.scores;
          stats.rtt_us.push_back(std::chrono::duration<double, std::micro>(now - j.sent).count());
        }
        break;
      }
    }
  } catch (const std::exception& e) {
    ++stats.errors;
    std::cerr << "judge " << j.id << ": " << e.what() << "\n";
  }
  // The last judge ends the big screen's wait too, once the last copies have had a moment to arrive.
  if (--session->running == 0) {
    // With phones, until the big screen's figure shows every vote (at most 5 s more).
    for (int i = 0; i < 500; ++i) {
      if (i >= 30) {
        std::lock_guard lock(session->mutex);
        if (session->phones.empty() || stats.figure_count >= static_cast<std::int64_t>(session->phones.size())) break;
      }
      net::steady_timer grace(co_await net::this_coro::executor, std::chrono::milliseconds(10));
      co_await grace.async_wait(net::use_awaitable);
    }
    auto& screen = *session->screen;
    net::post(screen.get_executor(), [session, &screen] {
      beast::error_code ignored;
      beast::get_lowest_layer(screen).socket().close(ignored);
    });
  }
}

net::awaitable<void> ScreenLoop(std::shared_ptr<Session> session) {
  auto& stats = session->stats;
  beast::flat_buffer buffer;
  try {
    for (;;) {
      buffer.clear();
      co_await session->screen->async_read(buffer, net::use_awaitable);
      auto now = Clock::now();
      auto value = json::parse(beast::buffers_to_string(buffer.data()));
      auto& msg = value.as_object();
      if (msg.at("route").at("type") == "audience" && msg.at("code") == 0) {
        std::lock_guard lock(session->mutex);
        stats.figure_count = msg.at("data").at("count").as_int64();
        if (stats.figure_count >= static_cast<std::int64_t>(session->phones.size()) &&
            stats.figure_complete == Clock::time_point{})
          stats.figure_complete = now;
        continue;
      }
      if (msg.at("route").at("type") != "score" || msg.at("code") != 0) continue;
      const auto& data = msg.at("data").as_object();
      auto judge = session->by_id.find(std::string(data.at("judges_id").as_string()));
      if (judge == session->by_id.end()) continue;
      auto& j = *judge->second;
      std::lock_guard lock(session->mutex);
      const auto seq = std::strtoull(std::string(data.at("score").as_string()).c_str(), nullptr, 10);
      auto& sent = j.recent[seq % j.recent.size()];
      if (sent.seq != seq || sent.on_screen) {
        ++stats.stray;
        continue;
      }
      sent.on_screen = true;
      if (stats.InWindow(sent.at))
        stats.screen_us.push_back(std::chrono::duration<double, std::micro>(now - sent.at).count());
    }
  } catch (const std::exception& e) {
    if (session->running > 0) {  // otherwise the last judge closed it
      ++stats.errors;
      std::cerr << "big screen: " << e.what() << "\n";
    }
  }
}

net::awaitable<void> Sleep(std::chrono::milliseconds d) {
  net::steady_timer timer(co_await net::this_coro::executor, d);
  co_await timer.async_wait(net::use_awaitable);
}

// The server's CPU time at the window's two ends.
net::awaitable<void> SampleCpu(std::shared_ptr<Session> session) {
  auto& stats = session->stats;
  net::steady_timer at(co_await net::this_coro::executor, stats.window_begin);
  co_await at.async_wait(net::use_awaitable);
  stats.cpu_begin_us = ProcessCpuUs(session->o.pid);
  at.expires_at(stats.window_end);
  co_await at.async_wait(net::use_awaitable);
  stats.cpu_end_us = ProcessCpuUs(session->o.pid);
}

std::string VoteText(const Seeded& s, const Phone& phone, std::size_t index) {
  return R"({"route":{"class":"GradeAudience","type":"vote"},"acid":")" + s.acid + R"(","grade_id":")" + s.grade_id +
         R"(","player_id":")" + s.player_id + R"(","token":")" + phone.token + R"(","score":)" +
         std::to_string(1 + index % 10) + "}";
}

// One phone's one vote, at its moment of the voting period.
net::awaitable<void> PhoneVote(std::shared_ptr<Session> session, std::size_t index) {
  auto& stats = session->stats;
  auto& phone = session->phones[index];
  const auto offset = std::chrono::duration<double>(session->o.vote_seconds * static_cast<double>(index) /
                                                    static_cast<double>(session->phones.size()));
  net::steady_timer at(co_await net::this_coro::executor,
                       stats.window_begin + std::chrono::duration_cast<Clock::duration>(offset));
  try {
    co_await at.async_wait(net::use_awaitable);
    const auto text = VoteText(session->s, phone, index);
    co_await phone.ws->async_write(net::buffer(text), net::use_awaitable);
    auto answer = co_await ReadRoute(*phone.ws, "GradeAudience", "vote");
    std::lock_guard lock(session->mutex);
    if (answer.at("code") == 0) {
      ++stats.votes;
      stats.last_vote = std::max(stats.last_vote, Clock::now());
    } else {
      ++stats.vote_errors;
      std::cerr << "phone " << index << ": " << json::serialize(answer) << "\n";
    }
  } catch (const std::exception& e) {
    std::lock_guard lock(session->mutex);
    ++stats.vote_errors;
    std::cerr << "phone " << index << ": " << e.what() << "\n";
  }
}

std::string DeviceText() { return Request("GradeAudience", "device", {{"token", ""}}); }

// Phone i's own address: 127.1.0.1 onwards, 250 to a /24, away from the 127.0.0.x the tests and the
// attack use.
std::string PhoneAddress(std::size_t i) {
  return "127.1." + std::to_string(i / 250) + "." + std::to_string(1 + i % 250);
}

// The big screen and the phones run on threads of their own, as separate devices would: a crowd's votes
// must not delay the generator's handling of the judges' receipts and so show up in their round trip.
net::awaitable<void> Run(const Options& o, const Seeded& s, Stats& stats, net::any_io_executor screen_ex,
                         net::any_io_executor phones_ex) {
  auto session = std::make_shared<Session>(o, s, stats);
  const auto setup_begin = Clock::now();
  auto ex = co_await net::this_coro::executor;
  // The phones first: a crowd takes a while to connect, and the judges and the big screen must not sit idle
  // past their keep-alive meanwhile.
  const auto device = DeviceText();
  session->phones.resize(static_cast<std::size_t>(o.phones));
  for (std::size_t i = 0; i < session->phones.size(); ++i) {
    auto& phone = session->phones[i];
    // Never idle past the run: the server answers no protocol pings, and drops a line only after 120 s.
    // Made before the co_await: g++ 12 mishandles a conditional's temporary inside one.
    std::string from;
    if (o.phone_addresses) from = PhoneAddress(i);
    phone.ws = co_await Connect(o.port, phones_ex, std::chrono::seconds(100), from);
    // One device request per phone, as the vote page makes when it opens.
    co_await phone.ws->async_write(net::buffer(device), net::use_awaitable);
    auto answer = co_await ReadRoute(*phone.ws, "GradeAudience", "device");
    if (answer.at("code") != 0) throw std::runtime_error("phone device: " + json::serialize(answer));
    phone.token = std::string(answer.at("data").at("token").as_string());
  }
  session->screen = co_await Connect(o.port, screen_ex);
  auto& screen = *session->screen;
  const auto ini = ScreenIni(s), switch_player = ScreenSwitchPlayer(s), start = ScreenStart(s);
  co_await screen.async_write(net::buffer(ini), net::use_awaitable);
  co_await ReadRoute(screen, "GradePc", "ini");
  co_await screen.async_write(net::buffer(switch_player), net::use_awaitable);
  co_await ReadRoute(screen, "GradePc", "switchPlayer");
  bool open = false;
  for (int tries = 0; tries < 3 && !open; ++tries) {  // "0" -> "1"; a round left at "1" goes round once
    co_await screen.async_write(net::buffer(start), net::use_awaitable);
    auto started = co_await ReadRoute(screen, "GradePc", "start");
    open = started.at("data").at("pause") == "1";
  }
  if (!open) throw std::runtime_error("scoring did not open");

  auto& judges = session->judges;
  judges.resize(s.judges.size());
  for (std::size_t i = 0; i < judges.size(); ++i) {
    judges[i].id = s.judges[i];
    judges[i].ws = co_await Connect(o.port, ex);
    const auto judge_ini = JudgeIni(s, s.judges[i]);
    co_await judges[i].ws->async_write(net::buffer(judge_ini), net::use_awaitable);
    auto answer = co_await ReadRoute(*judges[i].ws, "GradeH5", "ini");
    if (answer.at("code") != 0) throw std::runtime_error("judge ini: " + json::serialize(answer));
    session->by_id[judges[i].id] = &judges[i];
  }
  if (o.phones > 0) {
    const auto audience = Request("GradePc", "audience", {{"acid", s.acid}});
    co_await screen.async_write(net::buffer(audience), net::use_awaitable);
    co_await ReadRoute(screen, "GradePc", "audience");
  }
  std::cerr << "set up 1 big screen, " << session->phones.size() << " phones and " << judges.size() << " judges in "
            << std::chrono::duration<double>(Clock::now() - setup_begin).count() << " s\n";

  const auto begin = Clock::now();
  stats.window_begin = begin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.warmup));
  stats.window_end = stats.window_begin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.seconds));
  session->running = static_cast<int>(judges.size());
  for (std::size_t i = 0; i < judges.size(); ++i) net::co_spawn(ex, JudgeLoop(session, i), net::detached);
  if (o.pid > 0) net::co_spawn(screen_ex, SampleCpu(session), net::detached);
  for (std::size_t i = 0; i < session->phones.size(); ++i) net::co_spawn(phones_ex, PhoneVote(session, i), net::detached);
  co_await net::co_spawn(screen_ex, ScreenLoop(session), net::use_awaitable);

  // Bounded waits for the judges' loops; a judge still waiting after that is cut off.
  for (int i = 0; i < 1000 && session->running > 0; ++i) co_await Sleep(std::chrono::milliseconds(10));
  // A phone still waiting for its receipt is cut off with the rest.
  net::post(phones_ex, [session] {
    beast::error_code ignored;
    for (auto& p : session->phones) beast::get_lowest_layer(*p.ws).socket().close(ignored);
  });
  beast::error_code ignored;
  if (session->running > 0) {
    for (auto& j : judges) beast::get_lowest_layer(*j.ws).socket().close(ignored);
    for (int i = 0; i < 500 && session->running > 0; ++i) co_await Sleep(std::chrono::milliseconds(10));
    co_return;
  }
  for (auto& j : judges) j.ws->close(websocket::close_code::normal, ignored);
}

// ---- fan-out: one judge's scores to a room of K terminals ----

struct FanRound {
  Clock::time_point sent, first, last;
  int arrived = 0;
};

struct FanSession {
  const Options& o;
  const Seeded& s;
  std::vector<std::unique_ptr<Ws>> members;
  std::unique_ptr<Ws> screen, scorer;
  std::vector<FanRound> rounds;
  std::vector<double> first_us, last_us, screen_us, own_us;
  std::uint64_t errors = 0;
  bool done = false;
};

// The round a score push names, from its score text (the round number); 0 when it is none of ours.
std::size_t RoundOf(const std::string& msg) {
  if (msg.find(R"("type":"score")") == std::string::npos) return 0;
  const auto at = msg.find(R"("score":")");
  if (at == std::string::npos) return 0;
  return static_cast<std::size_t>(std::strtoull(msg.c_str() + at + 9, nullptr, 10));
}

// One member: notes when each score's push reached it. Everything runs on one thread: no locks.
net::awaitable<void> FanMember(std::shared_ptr<FanSession> f, std::size_t index) {
  beast::flat_buffer buffer;
  auto& ws = *f->members[index];
  try {
    while (!f->done) {
      buffer.clear();
      co_await ws.async_read(buffer, net::use_awaitable);
      const auto now = Clock::now();
      const auto round = RoundOf(beast::buffers_to_string(buffer.data()));
      if (round == 0 || round >= f->rounds.size()) continue;
      auto& r = f->rounds[round];
      if (r.arrived++ == 0) r.first = now;
      r.last = now;
    }
  } catch (const std::exception&) {
    if (!f->done) ++f->errors;
  }
}

net::awaitable<void> FanScreen(std::shared_ptr<FanSession> f) {
  beast::flat_buffer buffer;
  try {
    while (!f->done) {
      buffer.clear();
      co_await f->screen->async_read(buffer, net::use_awaitable);
      const auto now = Clock::now();
      const auto round = RoundOf(beast::buffers_to_string(buffer.data()));
      if (round == 0 || round >= f->rounds.size()) continue;
      f->screen_us.push_back(std::chrono::duration<double, std::micro>(now - f->rounds[round].sent).count());
    }
  } catch (const std::exception&) {
    if (!f->done) ++f->errors;
  }
}

net::awaitable<void> RunFanout(std::shared_ptr<FanSession> f) {
  const auto& o = f->o;
  const auto& s = f->s;
  auto ex = co_await net::this_coro::executor;
  const auto setup_begin = Clock::now();
  f->screen = co_await Connect(o.port, ex, std::chrono::seconds(100));
  const auto ini = ScreenIni(s), switch_player = ScreenSwitchPlayer(s), start = ScreenStart(s);
  co_await f->screen->async_write(net::buffer(ini), net::use_awaitable);
  co_await ReadRoute(*f->screen, "GradePc", "ini");
  co_await f->screen->async_write(net::buffer(switch_player), net::use_awaitable);
  co_await ReadRoute(*f->screen, "GradePc", "switchPlayer");
  bool open = false;
  for (int tries = 0; tries < 3 && !open; ++tries) {
    co_await f->screen->async_write(net::buffer(start), net::use_awaitable);
    auto started = co_await ReadRoute(*f->screen, "GradePc", "start");
    open = started.at("data").at("pause") == "1";
  }
  if (!open) throw std::runtime_error("scoring did not open");
  f->rounds.resize(static_cast<std::size_t>(o.rounds) + 1);
  // Read from now on: every terminal's sign-in tells the big screen (the judges' status).
  net::co_spawn(ex, FanScreen(f), net::detached);
  const auto judge_ini = JudgeIni(s, s.judges.at(0));
  for (int i = 0; i < o.fanout; ++i) {
    auto ws = co_await Connect(o.port, ex, std::chrono::seconds(100));
    co_await ws->async_write(net::buffer(judge_ini), net::use_awaitable);
    auto answer = co_await ReadRoute(*ws, "GradeH5", "ini");
    if (answer.at("code") != 0) throw std::runtime_error("terminal ini: " + json::serialize(answer));
    f->members.push_back(std::move(ws));
    net::co_spawn(ex, FanMember(f, f->members.size() - 1), net::detached);
  }
  f->scorer = co_await Connect(o.port, ex, std::chrono::seconds(100));
  co_await f->scorer->async_write(net::buffer(judge_ini), net::use_awaitable);
  co_await ReadRoute(*f->scorer, "GradeH5", "ini");
  std::cerr << "set up 1 big screen and " << o.fanout << " terminals in "
            << std::chrono::duration<double>(Clock::now() - setup_begin).count() << " s\n";
  co_await Sleep(std::chrono::milliseconds(300));  // the members' reads are waiting

  JudgeState scorer;
  scorer.id = s.judges.at(0);
  beast::flat_buffer buffer;
  for (std::size_t round = 1; round <= static_cast<std::size_t>(o.rounds); ++round) {
    scorer.sent_seq = round;
    const auto text = ScoreText(s, scorer, 0, false);
    auto& r = f->rounds[round];
    r.sent = Clock::now();
    co_await f->scorer->async_write(net::buffer(text), net::use_awaitable);
    for (;;) {
      buffer.clear();
      co_await f->scorer->async_read(buffer, net::use_awaitable);
      const auto now = Clock::now();
      if (RoundOf(beast::buffers_to_string(buffer.data())) != round) continue;
      f->own_us.push_back(std::chrono::duration<double, std::micro>(now - r.sent).count());
      break;
    }
    // Every member has it (at most 10 s), and a moment passes, before the next score.
    for (int i = 0; i < 10000 && r.arrived < o.fanout; ++i) co_await Sleep(std::chrono::milliseconds(1));
    if (r.arrived < o.fanout) {
      ++f->errors;
      std::cerr << "round " << round << ": " << r.arrived << " of " << o.fanout << " terminals\n";
      break;
    }
    f->first_us.push_back(std::chrono::duration<double, std::micro>(r.first - r.sent).count());
    f->last_us.push_back(std::chrono::duration<double, std::micro>(r.last - r.sent).count());
    co_await Sleep(std::chrono::milliseconds(5));
  }
  f->done = true;
  beast::error_code ignored;
  for (auto& m : f->members) beast::get_lowest_layer(*m).socket().close(ignored);
  beast::get_lowest_layer(*f->screen).socket().close(ignored);
  beast::get_lowest_layer(*f->scorer).socket().close(ignored);
}

int FanoutMain(const Options& o) {
  // One descriptor per terminal.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    (void)setrlimit(RLIMIT_NOFILE, &files);
  }
  std::cerr << "seeding 1 judge for " << o.fanout << " terminals\n";
  const auto seeded = Seed(o);
  net::io_context ioc{1};
  auto f = std::make_shared<FanSession>(FanSession{o, seeded, {}, {}, {}, {}, {}, {}, {}, {}, 0, false});
  std::exception_ptr failure;
  net::co_spawn(ioc, RunFanout(f), [&](std::exception_ptr e) { failure = e; });
  ioc.run();
  if (failure) std::rethrow_exception(failure);
  auto ms = [](double us) { return us / 1000.0; };
  auto row = [&](std::vector<double>& v) {
    const double max = v.empty() ? 0 : *std::max_element(v.begin(), v.end());
    return json::object{{"p50", ms(Percentile(v, 0.5))}, {"p99", ms(Percentile(v, 0.99))}, {"max", ms(max)}};
  };
  json::object line{{"fanout", o.fanout},         {"rounds", f->first_us.size()},
                    {"first_ms", row(f->first_us)}, {"last_ms", row(f->last_us)},
                    {"screen_ms", row(f->screen_us)}, {"own_ms", row(f->own_us)},
                    {"errors", f->errors}};
  std::printf("%7s %7s %10s %10s %10s %10s %10s %10s %10s %7s\n", "K", "rounds", "first_p50", "first_p99", "last_p50",
              "last_p99", "last_max", "scr_p50", "own_p50", "errors");
  std::printf("%7d %7zu %10.3f %10.3f %10.3f %10.3f %10.3f %10.3f %10.3f %7llu\n", o.fanout, f->first_us.size(),
              line["first_ms"].at("p50").as_double(), line["first_ms"].at("p99").as_double(),
              line["last_ms"].at("p50").as_double(), line["last_ms"].at("p99").as_double(),
              line["last_ms"].at("max").as_double(), line["screen_ms"].at("p50").as_double(),
              line["own_ms"].at("p50").as_double(), static_cast<unsigned long long>(f->errors));
  auto text = grade::json::Write(line);
  std::printf("%s\n", text ? text->c_str() : json::serialize(line).c_str());
  return f->errors == 0 ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const auto o = ParseOptions(argc, argv);
    if (o.fanout > 0) return FanoutMain(o);
    std::cerr << "seeding " << o.judges << " judges, " << o.players << " players, " << o.items << " items\n";
    const auto seeded = Seed(o);
    Stats stats;
    net::io_context ioc{1}, screen_ioc{1}, phones_ioc{1};
    auto screen_work = net::make_work_guard(screen_ioc);
    auto phones_work = net::make_work_guard(phones_ioc);
    std::thread screen_thread([&] { screen_ioc.run(); });
    std::thread phones_thread([&] {
      // The phones stand for other devices: on this machine their thread yields to the judges and the
      // server, so that the judges' figures show the server's cost of the votes rather than the generator's.
      (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
      phones_ioc.run();
    });
    std::exception_ptr failure;
    net::co_spawn(ioc, Run(o, seeded, stats, screen_ioc.get_executor(), phones_ioc.get_executor()),
                  [&](std::exception_ptr e) { failure = e; });
    ioc.run();
    screen_work.reset();
    phones_work.reset();
    screen_thread.join();
    phones_thread.join();
    if (failure) std::rethrow_exception(failure);

    const double window = std::chrono::duration<double>(stats.window_end - stats.window_begin).count();
    const double rate = static_cast<double>(stats.scores) / window;
    auto ms = [](double us) { return us / 1000.0; };
    const double rtt50 = ms(Percentile(stats.rtt_us, 0.50)), rtt90 = ms(Percentile(stats.rtt_us, 0.90)),
                 rtt99 = ms(Percentile(stats.rtt_us, 0.99));
    const double rttmax = stats.rtt_us.empty() ? 0 : ms(*std::max_element(stats.rtt_us.begin(), stats.rtt_us.end()));
    const double bs50 = ms(Percentile(stats.screen_us, 0.50)), bs99 = ms(Percentile(stats.screen_us, 0.99));

    std::printf("%7s %6s %8s %9s %10s %9s %9s %9s %9s %9s %9s %7s\n", "judges", "items", "seconds", "scores",
                "scores/s", "rtt_p50", "rtt_p90", "rtt_p99", "rtt_max", "scr_p50", "scr_p99", "errors");
    std::printf("%7d %6d %8.1f %9llu %10.0f %9.3f %9.3f %9.3f %9.3f %9.3f %9.3f %7llu\n", o.judges, o.items, window,
                static_cast<unsigned long long>(stats.scores), rate, rtt50, rtt90, rtt99, rttmax, bs50, bs99,
                static_cast<unsigned long long>(stats.errors.load()));
    json::object line{{"judges", o.judges},
                      {"players", o.players},
                      {"items", o.items},
                      {"seconds", window},
                      {"scores", stats.scores},
                      {"scores_per_s", rate},
                      {"rtt_ms", json::object{{"p50", rtt50}, {"p90", rtt90}, {"p99", rtt99}, {"max", rttmax}}},
                      {"screen_ms", json::object{{"p50", bs50}, {"p99", bs99}, {"samples", stats.screen_us.size()}}},
                      {"errors", stats.errors.load()},
                      {"stray", stats.stray}};
    if (o.pid > 0 && stats.scores > 0) {
      const double per_score = (stats.cpu_end_us - stats.cpu_begin_us) / static_cast<double>(stats.scores);
      std::printf("server cpu per score: %.1f us (%.0f %% of one core)\n", per_score,
                  100.0 * (stats.cpu_end_us - stats.cpu_begin_us) / 1e6 / window);
      line["server_cpu_us_per_score"] = per_score;
    }
    if (o.phones > 0) {
      // Every vote counted exactly once: the organiser's count for the player afterwards.
      auto list = CallManage(o.port, "gradeVote/getList", {{"acid", seeded.acid}, {"grade_id", seeded.grade_id}});
      std::int64_t counted = 0, devices = 0;
      for (const auto& row : list.at("data").as_array()) {
        if (IdText(row.at("player_id")) != seeded.player_id) continue;
        counted = row.at("votes").as_int64();
        devices = row.at("devices").as_int64();
      }
      const bool complete = stats.figure_complete != Clock::time_point{};
      const double lag = complete ? std::chrono::duration<double, std::milli>(stats.figure_complete - stats.last_vote).count() : -1;
      std::printf("%7s %9s %9s %9s %9s %14s\n", "phones", "acked", "refused", "counted", "devices", "figure_lag_ms");
      std::printf("%7d %9llu %9llu %9lld %9lld %14.1f\n", o.phones, static_cast<unsigned long long>(stats.votes),
                  static_cast<unsigned long long>(stats.vote_errors), static_cast<long long>(counted),
                  static_cast<long long>(devices), lag);
      line["audience"] = json::object{{"phones", o.phones},       {"vote_seconds", o.vote_seconds},
                                      {"own_addresses", o.phone_addresses},
                                      {"acked", stats.votes},     {"refused", stats.vote_errors},
                                      {"counted", counted},       {"devices", devices},
                                      {"figure_count", stats.figure_count}, {"figure_lag_ms", lag}};
      if (counted != o.phones || devices != o.phones || stats.votes != static_cast<std::uint64_t>(o.phones))
        stats.errors++;
    }
    // Shortest decimals ("3937.5", not "3.9375E3"), as the server writes numbers.
    auto text = grade::json::Write(line);
    std::printf("%s\n", text ? text->c_str() : json::serialize(line).c_str());
    return stats.errors == 0 ? 0 : 2;
  } catch (const std::exception& e) {
    std::cerr << "loadgen: " << e.what() << "\n";
    return 1;
  }
}
