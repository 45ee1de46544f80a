// SIGKILL of the server binary while 50 judges score over real sockets. A score counts as acknowledged
// when its success push reaches the judge; the server pushes only after the commit, so after a restart on
// the same data every acknowledged score must be in the file: per player and judge one live record, holding
// the last acknowledged score or a later one that was sent but never answered, with that score's items.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/json.hpp>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "reliability/show.hpp"
#include "support/db_file.hpp"
#include "support/server_process.hpp"

namespace grade::reliability {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace json = boost::json;
using tcp = net::ip::tcp;
using Ws = websocket::stream<beast::tcp_stream>;
using namespace std::chrono_literals;

struct Judge {
  std::string id;
  std::unique_ptr<Ws> ws;
  std::vector<std::int64_t> sent;             // every score sent, increasing
  std::map<std::string, std::int64_t> acked;  // player id -> last acknowledged score
  std::set<std::int64_t> acked_scores;        // every acknowledged score, whatever the player
};

// One run: the big screen and the judges on one I/O thread; the kill comes from the judge whose
// acknowledgement reaches the threshold, or from the deadline.
struct Scoring {
  Scoring(test::ServerProcess& server, const Show& show) : server(server), show(show) {}
  test::ServerProcess& server;
  const Show& show;
  int kill_at = 0;        // acknowledgements before the kill
  int per_judge = 0;      // bound on each judge's scores
  int switch_every = 0;   // acknowledgements between two switches of the player on stage
  std::vector<Judge> judges;
  std::unique_ptr<Ws> screen;
  int acks = 0;
  bool killed = false;
  bool killed_by_deadline = false;
  bool switching = false;
  std::size_t on_stage = 0;
  std::vector<std::string> failures;  // answers that are neither an acknowledgement nor a lost connection

  void Kill(bool by_deadline) {
    if (killed) return;
    killed = true;
    killed_by_deadline = by_deadline;
    server.Kill();
  }
};

json::object ParseObject(const beast::flat_buffer& buffer) {
  json::error_code ec;
  auto value = json::parse(beast::buffers_to_string(buffer.data()), ec);
  if (ec || !value.is_object()) return {};
  return std::move(value.as_object());
}


net::awaitable<std::unique_ptr<Ws>> Connect(unsigned short port) {
  auto ws = std::make_unique<Ws>(co_await net::this_coro::executor);
  auto& lowest = beast::get_lowest_layer(*ws);
  lowest.expires_after(10s);
  co_await lowest.async_connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port), net::use_awaitable);
  lowest.socket().set_option(tcp::no_delay(true));
  lowest.expires_never();
  // The handshake is bounded here; every later wait by the run's deadline, which kills the server.
  ws->set_option(websocket::stream_base::timeout{10s, websocket::stream_base::none(), false});
  co_await ws->async_handshake("127.0.0.1:" + std::to_string(port), "/grade", net::use_awaitable);
  ws->text(true);
  co_return ws;
}

// Sends a request and reads until its answer (other pushes skipped, at most 1000).
net::awaitable<json::object> Ask(Ws& ws, std::string text, const char* class_name, const char* type) {
  co_await ws.async_write(net::buffer(text), net::use_awaitable);
  beast::flat_buffer buffer;
  for (int skipped = 0; skipped < 1000; ++skipped) {
    buffer.clear();
    co_await ws.async_read(buffer, net::use_awaitable);
    auto msg = ParseObject(buffer);
    if (IsRoute(msg, class_name, type)) co_return msg;
  }
  throw std::runtime_error(std::string("no answer to ") + class_name + "/" + type);
}

// The big screen opens the round on the first player with scoring open; each judge signs in.
net::awaitable<void> OpenShow(std::shared_ptr<Scoring> run, unsigned short port) {
  const Show& show = run->show;
  run->screen = co_await Connect(port);
  co_await Ask(*run->screen, ScreenIni(show), "GradePc", "ini");
  co_await Ask(*run->screen, ScreenSwitchPlayer(show, show.players.at(0)), "GradePc", "switchPlayer");
  bool open = false;
  for (int tries = 0; tries < 3 && !open; ++tries) {  // "0" -> "1"; a round left open goes round once
    auto started = co_await Ask(*run->screen, ScreenStart(show), "GradePc", "start");
    open = Text(started.at("data").at("pause")) == "1";
  }
  if (!open) throw std::runtime_error("scoring did not open");
  for (auto& judge : run->judges) {
    judge.ws = co_await Connect(port);
    auto answer = co_await Ask(*judge.ws, JudgeIni(show, judge.id), "GradeH5", "ini");
    if (answer.at("code") != 0) throw std::runtime_error("judge ini: " + json::serialize(answer));
  }
}

net::awaitable<void> SwitchPlayer(std::shared_ptr<Scoring> run, std::string player_id) {
  try {
    auto text = ScreenSwitchPlayer(run->show, player_id);
    co_await run->screen->async_write(net::buffer(text), net::use_awaitable);
  } catch (const std::exception&) {
    // Only the kill closes the big screen.
  }
  run->switching = false;
}

// The big screen reads everything (as a real screen does) until its connection ends.
net::awaitable<void> ScreenLoop(std::shared_ptr<Scoring> run) {
  beast::flat_buffer buffer;
  try {
    for (;;) {
      buffer.clear();
      co_await run->screen->async_read(buffer, net::use_awaitable);
    }
  } catch (const std::exception& e) {
    if (!run->killed) run->failures.push_back(std::string("big screen lost before the kill: ") + e.what());
  }
}

// Closed loop: send the next score, wait for its answer.
net::awaitable<void> JudgeLoop(std::shared_ptr<Scoring> run, std::size_t index) {
  auto& judge = run->judges[index];
  beast::flat_buffer buffer;
  try {
    for (std::int64_t score = 1; score <= run->per_judge && !run->killed; ++score) {
      auto text = JudgeScore(run->show, judge.id, score);
      judge.sent.push_back(score);
      co_await judge.ws->async_write(net::buffer(text), net::use_awaitable);
      for (int skipped = 0;; ++skipped) {
        if (skipped > 1000) throw std::runtime_error("no answer to a score");
        buffer.clear();
        co_await judge.ws->async_read(buffer, net::use_awaitable);
        auto msg = ParseObject(buffer);
        if (!IsRoute(msg, "GradeH5", "score")) continue;  // the big screen's pushes to the judges
        const auto* data = msg.if_contains("data");
        if (msg.at("code") != 0 || !data || !data->is_object() ||
            Text(data->at("score")) != std::to_string(score) || Text(data->at("judges_id")) != judge.id) {
          run->failures.push_back("judge " + judge.id + " score " + std::to_string(score) + ": " +
                                  json::serialize(msg));
          co_return;
        }
        judge.acked[Text(data->at("player_id"))] = score;
        judge.acked_scores.insert(score);
        ++run->acks;
        if (run->acks == run->kill_at) run->Kill(false);
        if (run->switch_every > 0 && run->acks % run->switch_every == 0 && !run->switching && !run->killed &&
            run->on_stage + 1 < run->show.players.size()) {
          run->switching = true;
          net::co_spawn(co_await net::this_coro::executor,
                        SwitchPlayer(run, run->show.players[++run->on_stage]), net::detached);
        }
        break;
      }
    }
  } catch (const std::exception& e) {
    if (!run->killed) run->failures.push_back("judge " + judge.id + " lost before the kill: " + e.what());
  }
}

// Runs the I/O thread until done() or the time is up (or nothing is left to run).
template <class Done>
void RunUntil(net::io_context& ioc, Done done, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  ioc.restart();
  while (!done()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline || ioc.run_one_for(deadline - now) == 0) break;
  }
}

// A live score record of the file.
struct Stored {
  std::string id;
  std::int64_t score = 0;
};

struct CrashCase {
  const char* name;
  int items;
};

void PrintTo(const CrashCase& c, std::ostream* os) { *os << c.name; }

class Crash : public ::testing::TestWithParam<CrashCase> {};

TEST_P(Crash, EveryAcknowledgedScoreSurvivesAKill) {
  constexpr int kPlayers = 4, kJudges = 50;
  const int items = GetParam().items;
  net::io_context ioc{1};  // first: the streams of the run go before it
  test::ServerProcess server;
  const auto db_file = server.DataDir() / "grade.db";
  const Show show = SeedShow(db_file, kPlayers, kJudges, items);

  auto run = std::make_shared<Scoring>(server, show);
  run->kill_at = 5000;
  run->per_judge = 400;  // 20,000 at most: the kill comes long before
  run->switch_every = 1200;
  run->judges.resize(show.judges.size());
  for (std::size_t i = 0; i < show.judges.size(); ++i) run->judges[i].id = show.judges[i];

  std::exception_ptr setup_failure;
  bool set_up = false, setup_done = false;
  net::co_spawn(ioc, OpenShow(run, server.Port()), [&](std::exception_ptr e) {
    setup_failure = e;
    set_up = !e;
    setup_done = true;
  });
  RunUntil(ioc, [&] { return setup_done; }, 60s);
  if (setup_failure) std::rethrow_exception(setup_failure);
  ASSERT_TRUE(set_up) << "the show did not open in time";

  // Scoring: the kill comes at the threshold, or at the deadline should the machine be that slow. Once the
  // server is gone every read fails at once; the timer is the one thing left to stop.
  net::steady_timer deadline(ioc, 90s);
  deadline.async_wait([run](beast::error_code ec) {
    if (!ec) run->Kill(true);
  });
  net::co_spawn(ioc, ScreenLoop(run), net::detached);
  for (std::size_t i = 0; i < run->judges.size(); ++i) net::co_spawn(ioc, JudgeLoop(run, i), net::detached);
  RunUntil(ioc, [&] { return run->killed; }, 120s);
  deadline.cancel();
  RunUntil(ioc, [] { return false; }, 30s);
  for (const auto& failure : run->failures) ADD_FAILURE() << failure;
  ASSERT_TRUE(run->failures.empty());
  ASSERT_TRUE(run->killed);
  EXPECT_FALSE(run->killed_by_deadline) << "killed at the deadline after " << run->acks << " acknowledgements";
  ASSERT_GT(run->acks, 0);

  server.Start();  // the same install, data directory and port
  test::DbFile db(db_file);
  EXPECT_EQ(db.IntegrityCheck(), "ok");
  const auto duplicates = db.Query(
      "SELECT player_id, judges_id, count(*) FROM kt_ev_grade_log WHERE delete_time IS NULL "
      "GROUP BY player_id, judges_id HAVING count(*) > 1");
  EXPECT_TRUE(duplicates.empty()) << duplicates.size() << " player/judge pairs with more than one live record";

  std::map<std::pair<std::string, std::string>, Stored> stored;  // (player, judge) -> record
  for (const auto& row : db.Query("SELECT player_id, judges_id, id, CAST(score AS INTEGER), score = CAST(score AS "
                                  "INTEGER) FROM kt_ev_grade_log WHERE delete_time IS NULL AND acid = '" +
                                  show.acid + "'")) {
    EXPECT_EQ(row[4], "1") << "score not a whole number: record " << row[2].value_or("");
    stored[{row[0].value_or(""), row[1].value_or("")}] = Stored{row[2].value_or(""), std::stoll(row[3].value_or("0"))};
  }
  std::map<std::string, std::map<std::string, std::string>> items_of;  // record id -> item id -> score
  for (const auto& row : db.Query("SELECT grade_log_id, item_id, score FROM kt_ev_grade_log_item WHERE delete_time "
                                  "IS NULL AND acid = '" + show.acid + "'"))
    items_of[row[0].value_or("")][row[1].value_or("")] = row[2].value_or("");

  std::size_t acknowledged = 0, later = 0;
  for (const auto& judge : run->judges) {
    const std::set<std::int64_t> sent(judge.sent.begin(), judge.sent.end());
    for (const auto& [player, last_ack] : judge.acked) {
      ++acknowledged;
      auto found = stored.find(std::make_pair(player, judge.id));
      if (found == stored.end()) {
        ADD_FAILURE() << "lost: judge " << judge.id << " player " << player << " acknowledged " << last_ack;
        continue;
      }
      const auto value = found->second.score;
      // Acknowledged later for another player, a score cannot be this player's.
      const bool ok = value == last_ack || (value > last_ack && sent.contains(value) && !judge.acked_scores.contains(value));
      EXPECT_TRUE(ok) << "judge " << judge.id << " player " << player << ": stored " << value
                      << ", last acknowledged " << last_ack;
      if (value != last_ack) ++later;
    }
    // A record without an acknowledgement holds a score that was sent and never answered.
    for (const auto& player : show.players) {
      auto found = stored.find(std::make_pair(player, judge.id));
      if (found == stored.end() || judge.acked.contains(player)) continue;
      const auto value = found->second.score;
      EXPECT_TRUE(sent.contains(value) && !judge.acked_scores.contains(value))
          << "judge " << judge.id << " player " << player << ": unexplained score " << value;
    }
  }
  for (const auto& [key, record] : stored) {
    std::map<std::string, std::string> expected;
    for (std::size_t i = 0; i < show.items.size(); ++i) expected[show.items[i]] = ItemScoreOf(record.score, i);
    EXPECT_EQ(items_of[record.id], expected) << "items of record " << record.id << " (score " << record.score << ")";
  }
  std::size_t players_scored = 0;
  for (const auto& player : show.players)
    players_scored += std::any_of(run->judges.begin(), run->judges.end(), [&](const Judge& j) { return j.acked.contains(player); });
  std::cout << "[ crash    ] " << run->acks << " acknowledged scores, " << acknowledged
            << " player/judge pairs checked, " << later << " holding a later unanswered score, " << players_scored
            << " players on stage\n";
  EXPECT_GT(players_scored, 1u) << "the player on stage never changed";

  // The restarted server takes scores again.
  auto again = std::make_shared<Scoring>(server, show);
  again->judges.resize(1);
  again->judges[0].id = show.judges[0];
  std::exception_ptr reopen_failure;
  bool reopened = false, reopen_done = false;
  std::string answer;
  net::co_spawn(
      ioc,
      [&]() -> net::awaitable<void> {
        co_await OpenShow(again, server.Port());
        auto reply = co_await Ask(*again->judges[0].ws, JudgeScore(show, show.judges[0], 1000000), "GradeH5", "score");
        answer = json::serialize(reply);
        reopened = true;
      },
      [&](std::exception_ptr e) {
        reopen_failure = e;
        reopen_done = true;
      });
  RunUntil(ioc, [&] { return reopen_done; }, 60s);
  if (reopen_failure) std::rethrow_exception(reopen_failure);
  ASSERT_TRUE(reopened);
  EXPECT_NE(answer.find(R"("code":0,)"), std::string::npos) << answer;
}

INSTANTIATE_TEST_SUITE_P(Reliability, Crash,
                         ::testing::Values(CrashCase{"Scores", 0}, CrashCase{"ScoresWithTenItems", 10}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace grade::reliability
