// What one machine on the venue network may take of the server, against the real binary: new audience
// devices per address, votes only from the address a device was handed out to, connections at once per
// address, and sign-in guesses (per address, all addresses together, and the hashing queue). The server
// trusts only 127.0.0.1; other computers are played by binding sockets to further 127.0.0.x addresses.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/json/parse.hpp>

#include <barrier>
#include <thread>

#include "live/terminal.hpp"
#include "support/clients.hpp"
#include "support/live_seed.hpp"
#include "support/server_process.hpp"

namespace grade::test {
namespace {

namespace net = boost::asio;
namespace json = boost::json;
using tcp = net::ip::tcp;
using live::testing::Data;
using live::testing::Str;
using live::testing::Terminal;
using namespace std::chrono_literals;

constexpr const char* kPassphrase = "back-stage 七号";

ServerProcess::Options Closed() {
  return {.env = {{"GRADE_TRUSTED_ADDRESSES", "127.0.0.1"}, {"GRADE_ADMIN_PASSWORD", kPassphrase}}};
}

HttpReply SignInFrom(unsigned short port, const std::string& from, const std::string& passphrase) {
  return HttpRequest(port, "POST", "/api/v1/organiser/signIn", Query({{"password", passphrase}}),
                     {{"Content-Type", "application/x-www-form-urlencoded"}}, 20s, from);
}

std::string MsgOf(const HttpReply& reply) {
  json::error_code ec;
  auto value = json::parse(reply.body, ec);
  if (ec || !value.is_object()) return "not an envelope: " + reply.body;
  return Str(value.as_object().at("msg"));
}

// How many times text occurs in the server's output.
std::size_t Occurrences(const std::string& output, const std::string& text) {
  std::size_t n = 0;
  for (auto at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) ++n;
  return n;
}

// A plain TCP connection from a given address that asks the status route with keep-alive: once it has its
// answer the server holds it as one of the address's connections.
class KeptConnection {
 public:
  KeptConnection(unsigned short port, const std::string& from) : socket_(ioc_) {
    socket_.open(tcp::v4());
    socket_.bind({net::ip::make_address(from), 0});
    socket_.connect({net::ip::make_address("127.0.0.1"), port});
  }
  // True when the server answered the request; false when it closed the connection instead.
  bool Served() {
    const std::string request = "GET /api/v1/organiser/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    boost::system::error_code ec;
    net::write(socket_, net::buffer(request), ec);
    if (ec) return false;
    std::string head(12, '\0');
    net::read(socket_, net::buffer(head), ec);
    if (ec) return false;
    // The rest of the answer stays unread: the connection is what counts.
    return head.starts_with("HTTP/1.1 200");
  }

 private:
  net::io_context ioc_;
  tcp::socket socket_;
};

class VenueLimits : public ::testing::Test {
 protected:
  explicit VenueLimits(ServerProcess::Options options = Closed()) : server_(std::move(options)) {}

  void SetUp() override {
    acid_ = seed_.Activity("音乐会");
    round_ = seed_.Round(acid_, "决赛", "1");
    player1_ = seed_.Player(acid_, round_, "1", "甲");
    player2_ = seed_.Player(acid_, round_, "2", "乙");
    judge_ = seed_.Judge(acid_, "评委一", "1");
  }

  unsigned short Port() const { return server_.Port(); }

  // Voting on, the big screen open at the first player with scoring open.
  void OpenVoting(Terminal& pc) {
    auto on = HttpRequest(Port(), "POST",
                          "/api/v1/manage/grade/gradeVote/editSetting?acid=" + acid_ + "&audience_vote=1");
    ASSERT_EQ(json::parse(on.body).at("code"), 0) << on.body;
    pc.Send("GradePc", "ini", {{"acid", acid_}});
    ASSERT_EQ(pc.Next().at("code"), 0);
    pc.Send("GradePc", "start", {{"acid", acid_}, {"grade_id", round_}});
    ASSERT_EQ(Data(pc.Next()).at("pause"), "1");
  }

  static json::object Device(Terminal& phone, const std::string& token = "") {
    phone.Send("GradeAudience", "device", {{"token", token}});
    return phone.Next();
  }
  static json::object Vote(Terminal& phone, const std::string& token, const std::string& player, int score) {
    phone.Send("GradeAudience", "vote", {{"token", token}, {"player_id", player}, {"score", score}});
    return phone.Next();
  }

  // The organiser's vote list row of a player.
  json::object VoteRow(const std::string& player) {
    auto reply = Manage(Port(), "gradeVote/getList", {{"acid", acid_}, {"grade_id", round_}});
    const auto list = json::parse(reply.body);
    for (const auto& row : list.at("data").as_array())
      if (Str(row.at("player_id")) == player) return row.as_object();
    ADD_FAILURE() << "no row for player " << player << ": " << reply.body;
    return {};
  }

  ServerProcess server_;
  LiveSeed seed_{server_.DataDir() / "grade.db"};
  std::string acid_, round_, player1_, player2_, judge_;
};

TEST_F(VenueLimits, DevicesPerAddressAndVotesOnlyFromTheirAddress) {
  Terminal pc(Port());
  OpenVoting(pc);
  // From 127.0.0.5: three fresh device ids an hour for the activity, on any connection; the fourth is
  // refused, and a phone that keeps its token keeps its id without using the allowance.
  Terminal phone(Port(), {.from = "127.0.0.5", .cookie = "", .headers = {}});
  std::vector<std::string> tokens;
  for (int i = 0; i < 3; ++i) {
    Terminal fresh(Port(), {.from = "127.0.0.5", .cookie = "", .headers = {}});
    auto device = Device(fresh);
    ASSERT_EQ(device.at("code"), 0) << json::serialize(device);
    tokens.push_back(Str(Data(device).at("token")));
  }
  auto kept = Device(phone, tokens[0]);
  EXPECT_EQ(kept.at("code"), 0);
  EXPECT_EQ(Str(Data(kept).at("token")), tokens[0]);
  auto over = Device(phone);
  EXPECT_EQ(over.at("code"), 429);
  EXPECT_EQ(Str(over.at("msg")), "本网络地址领取的投票设备已达上限（每小时 3 个），请稍后再试");
  EXPECT_FALSE(Data(over).contains("token"));

  // Each of the three votes once; no further id, so no further counted vote from this address.
  for (const auto& token : tokens) EXPECT_EQ(Vote(phone, token, player1_, 7).at("code"), 0);
  EXPECT_EQ(Str(Vote(phone, "", player1_, 7).at("msg")), "设备标识无效，请刷新页面");

  // A token handed to 127.0.0.5 counts nowhere else: refused from 127.0.0.8, which gets an id of its own.
  Terminal elsewhere(Port(), {.from = "127.0.0.8", .cookie = "", .headers = {}});
  auto moved = Vote(elsewhere, tokens[1], player1_, 2);
  EXPECT_EQ(moved.at("code"), -1);
  EXPECT_EQ(Str(moved.at("msg")), "设备标识无效，请刷新页面");
  Terminal by_cookie(Port(), {.from = "127.0.0.8", .cookie = "grade_device=" + tokens[2], .headers = {}});
  EXPECT_EQ(Str(Vote(by_cookie, "", player1_, 2).at("msg")), "设备标识无效，请刷新页面");
  auto own = Device(elsewhere, tokens[1]);
  ASSERT_EQ(own.at("code"), 0);
  EXPECT_NE(Str(Data(own).at("token")), tokens[1]);
  EXPECT_EQ(Vote(elsewhere, Str(Data(own).at("token")), player1_, 2).at("code"), 0);

  auto row = VoteRow(player1_);
  EXPECT_EQ(row.at("votes"), 4);
  EXPECT_EQ(row.at("devices"), 4);
  EXPECT_EQ(row.at("addresses"), 2);
  EXPECT_EQ(row.at("average"), "5.75");
  EXPECT_EQ(row.at("burst"), "") << "four votes from two addresses are no burst";

  // The event PC is not limited: five fresh devices there vote within the minute, which the organiser's
  // list flags as a burst from one address; the other player's list stays unflagged.
  for (int i = 0; i < 5; ++i) {
    Terminal desk(Port());
    auto device = Device(desk);
    ASSERT_EQ(device.at("code"), 0);
    EXPECT_EQ(Vote(desk, Str(Data(device).at("token")), player1_, 10).at("code"), 0);
  }
  EXPECT_EQ(VoteRow(player1_).at("burst"), "1 分钟内 5 票来自 1 个地址（127.0.0.1），共 9 票");
  EXPECT_EQ(VoteRow(player2_).at("burst"), "");
}

class FewConnections : public VenueLimits {
 protected:
  FewConnections() : VenueLimits(WithLimit()) {}
  static ServerProcess::Options WithLimit() {
    auto options = Closed();
    options.env["GRADE_CONNECTIONS_PER_ADDRESS"] = "8";
    return options;
  }
};

TEST_F(FewConnections, PastTheLimitRefusedWhileAJudgeElsewhereScores) {
  Terminal pc(Port());
  pc.Send("GradePc", "ini", {{"acid", acid_}});
  ASSERT_EQ(pc.Next().at("code"), 0);
  pc.Send("GradePc", "start", {{"acid", acid_}, {"grade_id", round_}});
  ASSERT_EQ(Data(pc.Next()).at("pause"), "1");
  auto keys = HttpRequest(Port(), "GET", "/api/v1/manage/grade/judgeKey/getList?acid=" + acid_);
  const std::string key = Str(json::parse(keys.body).at("data").at(0).at("key"));

  // 127.0.0.6 fills its eight places with WebSockets and kept HTTP connections alike.
  std::vector<std::unique_ptr<Terminal>> sockets;
  std::vector<std::unique_ptr<KeptConnection>> kept;
  for (int i = 0; i < 4; ++i) {
    sockets.push_back(std::make_unique<Terminal>(Port(), WsOptions{.from = "127.0.0.6", .cookie = "", .headers = {}}));
    sockets.back()->SendText("ping");
    ASSERT_EQ(sockets.back()->NextText(), "pong");
  }
  for (int i = 0; i < 4; ++i) {
    kept.push_back(std::make_unique<KeptConnection>(Port(), "127.0.0.6"));
    ASSERT_TRUE(kept.back()->Served()) << i;
  }
  // The next ones are closed at accept, unanswered.
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(KeptConnection(Port(), "127.0.0.6").Served()) << i;
  EXPECT_THROW(WsClient(Port(), "/grade", {.from = "127.0.0.6", .cookie = "", .headers = {}}), std::exception);

  // Meanwhile a judge at 127.0.0.7 signs in with its key and scores, and the event PC is not limited.
  Terminal judge(Port(), {.from = "127.0.0.7", .cookie = "", .headers = {}});
  judge.Send("GradeH5", "ini", {{"acid", acid_}, {"judges_id", judge_}, {"key", key}});
  EXPECT_EQ(judge.Next().at("code"), 0);
  judge.Send("GradeH5", "score", {{"acid", acid_}, {"judges_id", judge_}, {"key", key}, {"score", "86"}});
  auto scored = judge.Next();
  EXPECT_EQ(scored.at("code"), 0) << json::serialize(scored);
  EXPECT_EQ(Data(scored).at("score"), "86");
  std::vector<std::unique_ptr<KeptConnection>> trusted;
  for (int i = 0; i < 12; ++i) {
    trusted.push_back(std::make_unique<KeptConnection>(Port(), "127.0.0.1"));
    EXPECT_TRUE(trusted.back()->Served()) << i;
  }

  // A closed WebSocket and a closed HTTP connection give their places back.
  sockets.pop_back();
  kept.pop_back();
  int served = 0;
  for (int tries = 0; tries < 200 && served < 2; ++tries) {
    auto again = std::make_unique<KeptConnection>(Port(), "127.0.0.6");
    if (again->Served()) {
      kept.push_back(std::move(again));
      ++served;
    }
  }
  EXPECT_EQ(served, 2);
  EXPECT_FALSE(KeptConnection(Port(), "127.0.0.6").Served());

  // Six refusals, one log line (the count follows once a minute).
  const std::string line = "来自同一地址的连接数已达上限，新连接被拒绝";
  for (int i = 0; i < 100 && Occurrences(server_.Output(), line) == 0; ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(Occurrences(server_.Output(), line), 1u) << server_.Output();
}

TEST_F(VenueLimits, WrongSignInsFromManyAddressesHoldBackEveryUntrustedOne) {
  // Twenty wrong guesses, four from each of five addresses: none of them is held back on its own.
  for (int a = 0; a < 5; ++a) {
    const std::string from = "127.0.0." + std::to_string(20 + a);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(SignInFrom(Port(), from, "guess " + std::to_string(i)).status, 401u);
  }
  // Now every untrusted sign-in waits, the right passphrase from a fresh address too.
  auto held = SignInFrom(Port(), "127.0.0.26", kPassphrase);
  EXPECT_EQ(held.status, 429u);
  EXPECT_EQ(MsgOf(held), "近一分钟登录失败次数过多，请稍后再试");
  const int retry = std::stoi(held.Header("retry-after"));
  EXPECT_GE(retry, 1);
  EXPECT_LE(retry, 60);
  EXPECT_TRUE(held.Header("set-cookie").empty());
  // The event PC is not held back.
  auto trusted = SignInFrom(Port(), "", kPassphrase);
  EXPECT_EQ(trusted.status, 200u) << trusted.body;
  EXPECT_FALSE(trusted.Header("set-cookie").empty());
}

TEST_F(VenueLimits, AFullHashingQueueAnswersAtOnce) {
  // Sixteen guesses at the same moment from eight addresses: one is hashed, four wait, and the rest are
  // turned away as too many (never more than the queue holds waits for the hashing thread).
  constexpr int kGuesses = 16;
  std::vector<HttpReply> replies(kGuesses);
  std::barrier start(kGuesses);
  std::vector<std::thread> threads;
  for (int i = 0; i < kGuesses; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      replies[static_cast<std::size_t>(i)] =
          SignInFrom(Port(), "127.0.0." + std::to_string(30 + i / 2), "guess " + std::to_string(i));
    });
  }
  for (auto& t : threads) t.join();
  int busy = 0, wrong = 0;
  for (const auto& reply : replies) {
    if (reply.status == 429) {
      ++busy;
      EXPECT_EQ(MsgOf(reply), "登录请求过多，请稍后再试");
      EXPECT_EQ(reply.Header("retry-after"), "1");
    } else {
      ++wrong;
      EXPECT_EQ(reply.status, 401u) << reply.body;
    }
  }
  EXPECT_GE(busy, 1);
  EXPECT_GE(wrong, 1);
  EXPECT_EQ(busy + wrong, kGuesses);
  // Once the queue has room again, a sign-in is hashed as ever.
  EXPECT_EQ(SignInFrom(Port(), "127.0.0.40", kPassphrase).status, 200u);
}

TEST(VenueLimitSettings, AnUnreadableLimitStopsStartUp) {
  for (const char* name : {"GRADE_CONNECTIONS_PER_ADDRESS", "GRADE_AUDIENCE_DEVICES_PER_HOUR"}) {
    SCOPED_TRACE(name);
    ServerProcess server({.env = {{name, "0"}}, .wait_listening = false});
    auto status = server.WaitExit(20s);
    ASSERT_TRUE(status.has_value()) << "the server kept running";
    EXPECT_EQ(*status, 1);
    EXPECT_NE(server.Errors().find(name), std::string::npos) << server.Errors();
  }
}

}  // namespace
}  // namespace grade::test
