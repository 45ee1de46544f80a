// A standby PC follows the event PC live and takes over: judges score with ids on the primary, the primary
// is killed mid-round, the organiser promotes the standby, and the judges' clients move there and send
// again what they hold. Every acknowledged score must be on the standby exactly once, and the file intact.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/json.hpp>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "reliability/show.hpp"
#include "support/clients.hpp"
#include "support/db_file.hpp"
#include "support/server_process.hpp"

namespace grade::reliability {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

// Broken text and any JSON that is not an object become an empty object. Code that then calls at()
// gets an exception for the missing key, while contains() simply says no.
json::object Parse(const std::string& text) {
  json::error_code ec;
  auto value = json::parse(text, ec);
  return !ec && value.is_object() ? value.as_object() : json::object{};
}


// Swaps the closing brace for one more member. Judge 3 with score 7 gets the id "j3-7"; the id
// depends on nothing else, so sending the score again repeats the same id and the server can
// recognise it.
std::string ScoreWithId(const Show& show, const std::string& judge, std::int64_t score) {
  auto text = JudgeScore(show, judge, score);
  text.pop_back();
  return text + R"(,"score_id":)" + Quoted("j" + judge + "-" + std::to_string(score)) + "}";
}

// Sends and reads until the answer of that route (pushes skipped); no value when the connection is gone.
std::optional<json::object> Ask(test::WsClient& ws, const std::string& text, const char* class_name,
                                const char* type) {
  // Replies are matched by route alone, so a connection must wait for one answer before it asks
  // again on the same route. The cap on skipped messages keeps a steady stream of pushes from
  // holding the test forever.
  ws.Send(text);
  for (int skipped = 0; skipped < 2000; ++skipped) {
    auto read = ws.Read(10s);
    if (!read) return std::nullopt;
    auto msg = Parse(*read);
    if (IsRoute(msg, class_name, type)) return msg;
  }
  return std::nullopt;
}

// Empty when the reply carries no data object, so predicates should test contains() before at().
json::object Status(unsigned short port) {
  auto reply = test::HttpGet(port, "/api/v1/manage/grade/standby/status");
  auto body = Parse(reply.body);
  return body.contains("data") && body.at("data").is_object() ? body.at("data").as_object() : json::object{};
}

// Waits for a condition on the standby's status, polling; false at the deadline.
template <class Pred>
bool WaitStatus(unsigned short port, Pred pred, std::chrono::seconds limit = 60s) {
  // The steady clock keeps the deadline right if the system time is changed. It is checked only
  // between polls, so a slow request can overrun it.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    try {
      // A server that is still starting may refuse the request or lack a field; an exception
      // therefore counts as "not yet" and the poll goes on.
      if (pred(Status(port))) return true;
    } catch (const std::exception&) {
    }
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// The big screen opens the round on the first player and opens scoring (a screen resuming does the same).
void OpenShow(unsigned short port, const Show& show) {
  // ASSERT_ leaves only this function: the failure is recorded, but the calling test carries on.
  test::WsClient screen(port);
  ASSERT_TRUE(Ask(screen, ScreenIni(show), "GradePc", "ini"));
  ASSERT_TRUE(Ask(screen, ScreenSwitchPlayer(show, show.players.at(0)), "GradePc", "switchPlayer"));
  // Scoring counts as open only when the reply's pause is "1"; any other value makes the screen
  // send start again, three times at most.
  for (int tries = 0; tries < 3; ++tries) {
    auto started = Ask(screen, ScreenStart(show), "GradePc", "start");
    ASSERT_TRUE(started);
    if (Text(started->at("data").at("pause")) == "1") return;
  }
  FAIL() << "scoring did not open on port " << port;
}

// Each record is written by its own judge thread and read by the test only after the join, so it
// needs no lock. Every score in acked is also in sent.
struct JudgeRun {
  std::string id;
  std::vector<std::int64_t> sent, acked;
  std::string failure;
};

// The address in GRADE_FOLLOW is what makes the started server a follower of that primary.
test::ServerProcess::Options FollowerOf(unsigned short primary_port) {
  test::ServerProcess::Options options;
  options.env["GRADE_FOLLOW"] = "http://127.0.0.1:" + std::to_string(primary_port);
  return options;
}

// The parser yields uint64 only for values too big for int64, so both kinds are accepted. A
// missing key or a value that is no integer gives -1.
std::int64_t Int(const json::object& o, const char* key) {
  const auto* v = o.if_contains(key);
  return v && v->is_int64() ? v->as_int64() : v && v->is_uint64() ? static_cast<std::int64_t>(v->as_uint64()) : -1;
}

TEST(Standby, AcknowledgedScoresSurviveATakeover) {
  // The kill comes after 300 acknowledgements in total, about 15 a judge. With up to 2000 scores
  // each, the judges are still sending at that moment.
  constexpr int kJudges = 20, kKillAt = 300;
  test::ServerProcess primary;
  // Seeded before the standby starts, so the show is already in the primary's file when following
  // begins.
  const Show show = SeedShow(primary.DataDir() / "grade.db", 3, kJudges, 2);
  test::ServerProcess standby(FollowerOf(primary.Port()));
  // Scoring must not begin before the standby follows, or the kill could find it without the data
  // it is to take over.
  ASSERT_TRUE(WaitStatus(standby.Port(), [](const json::object& s) {
    return s.contains("state") && s.at("state") == "following";
  })) << standby.Output();
  OpenShow(primary.Port(), show);

  // These steer the threads: acks tells the test when to kill, killed ends the scoring loops, and
  // taken_over lets the judges move to the standby.
  std::atomic<int> acks{0};
  std::atomic<bool> killed{false}, taken_over{false};
  // Sized once and never grown, so the reference each thread takes to its element stays valid.
  std::vector<JudgeRun> judges(kJudges);
  std::vector<std::thread> threads;
  for (int i = 0; i < kJudges; ++i) {
    judges[i].id = show.judges[i];
    threads.emplace_back([&, i] {
      auto& judge = judges[i];
      // An exception that left the thread function would end the whole process, so it is kept as
      // text and checked after the join.
      try {
        {
          test::WsClient ws(primary.Port());
          if (!Ask(ws, JudgeIni(show, judge.id), "GradeH5", "ini")) throw std::runtime_error("ini");
          for (std::int64_t score = 1; score <= 2000 && !killed; ++score) {
            // Noted before sending: the primary may store a score and die before its answer
            // arrives. Such a score is in sent but not in acked, and must be sent again too.
            judge.sent.push_back(score);
            auto answer = Ask(ws, ScoreWithId(show, judge.id, score), "GradeH5", "score");
            if (!answer) break;  // the primary is gone
            if (answer->at("code") != 0) throw std::runtime_error("score refused: " + json::serialize(*answer));
            judge.acked.push_back(score);
            ++acks;
          }
        }
        // The phone finds the promoted standby and sends again every score it holds, with its id.
        for (int i = 0; i < 6000 && !taken_over; ++i) std::this_thread::sleep_for(10ms);
        // The wait above lasts at most 6000 times 10 ms, one minute, and then goes on whether or
        // not the flag was set.
        test::WsClient ws(standby.Port());
        if (!Ask(ws, JudgeIni(show, judge.id), "GradeH5", "ini")) throw std::runtime_error("ini on standby");
        // Includes scores the standby already received from the primary, which must be answered
        // with code 0 as well. Going in the original order leaves the judge's highest score as the
        // last one.
        for (auto score : judge.sent) {
          auto answer = Ask(ws, ScoreWithId(show, judge.id, score), "GradeH5", "score");
          if (!answer || answer->at("code") != 0)
            throw std::runtime_error("resend refused: " + (answer ? json::serialize(*answer) : std::string("lost")));
        }
      } catch (const std::exception& e) {
        judge.failure = e.what();
      }
    });
  }
  // If the deadline passes first, the test still goes on, and the check on the acknowledged total
  // fails at the end.
  const auto end = std::chrono::steady_clock::now() + 90s;
  while (acks < kKillAt && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
  // Set before the kill, so a judge between two scores stops by itself, while one waiting for an
  // answer sees the connection drop.
  killed = true;
  primary.Kill();

  // Printed for diagnosis only; how far the standby had come is not judged.
  const auto lag = Status(standby.Port());
  std::cout << "standby before promotion: " << json::serialize(lag) << std::endl;
  auto promoted = Parse(test::HttpGet(standby.Port(), "/api/v1/manage/grade/standby/promote").body);
  ASSERT_EQ(promoted.at("code"), 0) << json::serialize(promoted);
  EXPECT_EQ(Text(promoted.at("data").at("role")), "primary");
  // The promotion must have raised the term, which the fencing of the old primary below builds on.
  // A missing term reads as -1 and fails here too.
  EXPECT_GT(Int(promoted.at("data").as_object(), "term"), 1);
  // Scoring is opened on the standby before the judges are let loose, so that their resends do not
  // meet a closed round.
  OpenShow(standby.Port(), show);
  taken_over = true;
  for (auto& t : threads) t.join();

  int acknowledged = 0;
  test::DbFile db(standby.DataDir() / "grade.db");
  for (const auto& judge : judges) {
    ASSERT_EQ(judge.failure, "") << "judge " << judge.id;
    acknowledged += static_cast<int>(judge.acked.size());
    // Every score sent is applied once by its id, and the judge's one live record holds the last.
    EXPECT_EQ(db.Value("SELECT count(*) FROM kt_ev_grade_score_id WHERE judges_id = '" + judge.id + "'"),
              std::to_string(judge.sent.size()));
    // The total alone could hide one lost score behind a doubled one, so each acknowledged id is
    // looked up by itself.
    for (auto score : judge.acked) {
      EXPECT_EQ(db.Value("SELECT count(*) FROM kt_ev_grade_score_id WHERE judges_id = '" + judge.id +
                         "' AND score_id = 'j" + judge.id + "-" + std::to_string(score) + "'"),
                "1");
    }
    // One comparison checks both number and value: two live records would read like "14,15"
    // instead of "15". The cast drops decimals from the stored score.
    EXPECT_EQ(db.Value("SELECT group_concat(CAST(score AS INTEGER)) FROM kt_ev_grade_log WHERE delete_time IS NULL AND judges_id = '" +
                       judge.id + "'"),
              std::to_string(judge.sent.back()));
  }
  EXPECT_GE(acknowledged, kKillAt);
  EXPECT_EQ(db.IntegrityCheck(), "ok");

  // The old primary comes back with its old term; shown the new primary's term, it takes nothing more.
  primary.Start();
  // The fence call needs both the new term and the token, and the promoted standby supplies them.
  auto term = Parse(test::HttpGet(standby.Port(), "/api/v1/standby/term").body).at("data").as_object();
  const auto fence = "/api/v1/standby/fence?term=" + Text(term.at("term")) + "&token=" + Text(term.at("token"));
  // A high term with a wrong token must change nothing. This is tried before the real fence, while
  // the role can still show a difference.
  auto wrong = Parse(test::HttpRequest(primary.Port(), "POST", "/api/v1/standby/fence?term=99&token=forged").body);
  EXPECT_NE(wrong.at("code"), 0);
  EXPECT_EQ(Text(Status(primary.Port()).at("role")), "primary");
  auto fenced = Parse(test::HttpRequest(primary.Port(), "POST", fence).body);
  ASSERT_EQ(fenced.at("code"), 0) << json::serialize(fenced);
  EXPECT_EQ(Text(Status(primary.Port()).at("role")), "taken_over");
  auto refused = Parse(test::Manage(primary.Port(), "gradeLog/clear", {{"grade_id", show.round}}).body);
  EXPECT_NE(refused.at("code"), 0);
  EXPECT_NE(Text(refused.at("msg")).find("已由备用机接管"), std::string::npos) << json::serialize(refused);
  // After the fence, screens and judges can still connect and get their first answer; only changes
  // are refused.
  test::WsClient screen(primary.Port());
  ASSERT_TRUE(Ask(screen, ScreenIni(show), "GradePc", "ini"));
  test::WsClient judge(primary.Port());
  ASSERT_TRUE(Ask(judge, JudgeIni(show, show.judges[0]), "GradeH5", "ini"));
  // 999999 lies beyond the 2000 scores of the run, so its id is new to the old primary and cannot
  // be answered as a repeat.
  auto late = Ask(judge, ScoreWithId(show, show.judges[0], 999999), "GradeH5", "score");
  ASSERT_TRUE(late);
  EXPECT_NE(late->at("code"), 0) << json::serialize(*late);
  test::DbFile old_db(primary.DataDir() / "grade.db");
  EXPECT_EQ(old_db.Value("SELECT count(*) FROM kt_ev_grade_score_id WHERE score_id = 'j" + show.judges[0] + "-999999'"), "0");
}

// Scores one judge's next `count` scores on the primary, each acknowledged.
void ScoreSome(unsigned short port, const Show& show, const std::string& judge, std::int64_t from, int count) {
  // Covers from up to from + count - 1. A failed ASSERT_ ends this helper but not the test that
  // called it.
  test::WsClient ws(port);
  ASSERT_TRUE(Ask(ws, JudgeIni(show, judge), "GradeH5", "ini"));
  for (std::int64_t score = from; score < from + count; ++score) {
    auto answer = Ask(ws, ScoreWithId(show, judge, score), "GradeH5", "score");
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->at("code"), 0) << json::serialize(*answer);
  }
}

// A short fingerprint for comparing two files: the number of ids and the latest create_time, or
// "0:0" for an empty table.
std::string ScoreIds(const std::filesystem::path& db_file) {
  test::DbFile db(db_file);
  return db.Value("SELECT count(*) || ':' || ifnull(max(create_time), 0) FROM kt_ev_grade_score_id");
}

TEST(Standby, ARestartedStandbyCatchesUpAndAStalledFollowerHoldsNoJudgeBack) {
  test::ServerProcess primary;
  const Show show = SeedShow(primary.DataDir() / "grade.db", 2, 3, 1);
  OpenShow(primary.Port(), show);
  test::ServerProcess standby(FollowerOf(primary.Port()));
  // Looks for the key first, since an unanswered status is an empty object.
  auto following = [](const json::object& s) { return s.contains("state") && s.at("state") == "following"; };
  ASSERT_TRUE(WaitStatus(standby.Port(), following)) << standby.Output();
  ScoreSome(primary.Port(), show, show.judges[0], 1, 20);

  // A follower that asks for everything again and again and never reads the answers.
  const auto instance = test::HttpGet(primary.Port(), "/api/v1/manage/grade/standby/copy").Header("x-grade-instance");
  // The change requests below name this instance; a feed turns down a follower that names another
  // one, and then there would be no changes to pile up.
  ASSERT_FALSE(instance.empty());
  boost::asio::io_context ioc;
  // A bare socket, because nothing may read from it. It stays open to the end of the test, so the
  // 200 unread answers weigh on the primary during everything that follows.
  boost::asio::ip::tcp::socket stalled(ioc);
  stalled.connect({boost::asio::ip::make_address("127.0.0.1"), primary.Port()});
  std::string asks;
  for (int i = 0; i < 200; ++i)
    asks += "GET /api/v1/manage/grade/standby/changes?instance=" + instance + "&after=0 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  boost::asio::write(stalled, boost::asio::buffer(asks));

  // Killed so that the next 200 scores are made in its absence and have to be caught up after the
  // restart.
  standby.Kill();
  ScoreSome(primary.Port(), show, show.judges[1], 1, 200);  // the judges go on, whoever follows or not
  standby.Start();
  // "following" alone does not prove it has caught up, so its applied number must also reach the
  // primary's, which is asked anew at each poll.
  ASSERT_TRUE(WaitStatus(standby.Port(), [&](const json::object& s) {
    return following(s) && Int(s, "applied") >= Int(Status(primary.Port()), "applied");
  })) << standby.Output();
  ScoreSome(primary.Port(), show, show.judges[2], 1, 20);
  // Taken once all scores are acknowledged, so the primary's side no longer moves while the
  // standby is compared with it.
  const auto expected = ScoreIds(primary.DataDir() / "grade.db");
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (ScoreIds(standby.DataDir() / "grade.db") != expected && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(20ms);
  EXPECT_EQ(ScoreIds(standby.DataDir() / "grade.db"), expected);
  // 20 before the kill, 200 while the standby was down and 20 after its return.
  EXPECT_EQ(expected.substr(0, expected.find(':')), "240");
  // The standby takes no change of its own while it follows.
  auto refused = Parse(test::Manage(standby.Port(), "gradeLog/clear", {{"grade_id", show.round}}).body);
  EXPECT_NE(Text(refused.at("msg")).find("备用机"), std::string::npos) << json::serialize(refused);
  EXPECT_EQ(test::DbFile(standby.DataDir() / "grade.db").IntegrityCheck(), "ok");
}

}  // namespace
}  // namespace grade::reliability
