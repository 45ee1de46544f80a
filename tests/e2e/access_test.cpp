// Organiser access against the real binary. The server trusts only 127.0.0.1; the tests play another
// computer on the venue network by binding their sockets to 127.0.0.2 (127.0.0.3 and .4 for the sign-in
// hold-back, which counts per address).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/json/parse.hpp>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "host/xlsx_reader.hpp"
#include "live/terminal.hpp"
#include "support/clients.hpp"
#include "support/live_seed.hpp"
#include "support/manage_client.hpp"
#include "support/server_process.hpp"

namespace grade::test {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using live::testing::Data;
using live::testing::Reply;
using live::testing::Terminal;
using namespace std::chrono_literals;

constexpr const char* kPassphrase = "stage-door-42 四号";
constexpr const char* kSecret = "session secret of the access tests";
constexpr const char* kElsewhere = "127.0.0.2";
const std::string kRefusal =
    R"({"code":-1,"count":0,"msg":"需要管理员登录","data":null,"route":{"class":"","type":""}})";

ServerProcess::Options Closed() {
  return {.env = {{"GRADE_TRUSTED_ADDRESSES", "127.0.0.1"},
                  {"GRADE_ADMIN_PASSWORD", kPassphrase},
                  {"SESSION_SECRET", kSecret}}};
}

std::string FormValue(const std::string& text) { return Query({{"password", text}}); }

HttpReply SignInFrom(unsigned short port, const std::string& from, const std::string& passphrase) {
  return HttpRequest(port, "POST", "/api/v1/organiser/signIn", FormValue(passphrase),
                     {{"Content-Type", "application/x-www-form-urlencoded"}}, 10s, from);
}

// The "name=value" part of the session cookie an answer sets.
std::string CookieOf(const HttpReply& reply) {
  const auto set = reply.Header("set-cookie");
  return set.substr(0, set.find(';'));
}

json::object Envelope(const HttpReply& reply) {
  json::error_code ec;
  auto value = json::parse(reply.body, ec);
  if (ec || !value.is_object()) {
    ADD_FAILURE() << "not an envelope: " << reply.status << " " << reply.body;
    return {};
  }
  return value.as_object();
}

// A session cookie made the way the session layer reads one: Base64(payload) "." Base64(HMAC-SHA256).
std::string Forge(const std::string& payload, const std::string& secret) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int mac_size = 0;
  HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
       reinterpret_cast<const unsigned char*>(payload.data()), payload.size(), mac, &mac_size);
  auto base64 = [](const unsigned char* bytes, std::size_t size) {
    std::string out(4 * ((size + 2) / 3), '\0');
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes, static_cast<int>(size));
    return out;
  };
  return "grade_session=" + base64(reinterpret_cast<const unsigned char*>(payload.data()), payload.size()) + "." +
         base64(mac, mac_size);
}

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Everything in the server's log folder.
std::string LogFiles(const ServerProcess& server) {
  std::string text;
  const auto dir = server.WorkDir() / "runtime" / "log";
  if (!fs::exists(dir)) return text;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (entry.is_regular_file()) text += ReadFile(entry.path());
  return text;
}

// Sends the bytes (a request head, perhaps the start of its body) from the address and reads the answer
// until the server closes; whatever the head announced beyond them is never sent. Empty when nothing came
// within ten seconds.
std::string SendOnly(unsigned short port, const std::string& from, const std::string& bytes) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in local{}, remote{};
  local.sin_family = remote.sin_family = AF_INET;
  ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
  ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
  remote.sin_port = htons(port);
  timeval wait{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
  std::string answer;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
      ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0) {
    for (std::size_t sent = 0; sent < bytes.size();) {
      const auto n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return answer;
}

// An activity with one round of two players and two judges, and a picture in the upload folder.
class Access : public ::testing::Test {
 protected:
  explicit Access(ServerProcess::Options options = Closed()) : server_(std::move(options)) {}

  void SetUp() override {
    acid_ = seed_.Activity("决赛夜");
    round_ = seed_.Round(acid_, "决赛", "1");
    player1_ = seed_.Player(acid_, round_, "1", "甲");
    player2_ = seed_.Player(acid_, round_, "2", "乙");
    judge1_ = seed_.Judge(acid_, "评委一", "1");
    judge2_ = seed_.Judge(acid_, "评委二", "2");
    std::ofstream(server_.DataDir() / "upload" / "pic.png", std::ios::binary) << "\x89PNG\r\n\x1a\n";
  }

  unsigned short Port() const { return server_.Port(); }

  // Every judge's key, as the management API answers them to the event PC.
  std::map<std::string, std::string> Keys() {
    auto reply = Call(Port(), Mode::kPlain, "judgeKey/getList", {{"acid", acid_}});
    EXPECT_EQ(Code(reply), 0) << Msg(reply);
    std::map<std::string, std::string> keys;
    for (const auto& row : reply.at("data").as_array())
      keys[Text(row.at("judges_id"))] = Text(row.at("key"));
    return keys;
  }

  std::string SignIn(const std::string& from = kElsewhere) {
    auto reply = SignInFrom(Port(), from, kPassphrase);
    EXPECT_EQ(reply.status, 200u) << reply.body;
    return CookieOf(reply);
  }

  HttpReply Get(const std::string& from, const std::string& method, const std::string& target,
                const std::string& cookie = "") {
    std::map<std::string, std::string> headers;
    if (!cookie.empty()) headers["Cookie"] = cookie;
    return HttpRequest(Port(), method, target, "", headers, 10s, from);
  }

  // The big screen opens the activity and scoring from the event PC.
  void OpenShow(Terminal& pc) {
    pc.Send("GradePc", "ini", {{"acid", acid_}});
    ASSERT_EQ(pc.Next().at("code"), 0);
    pc.Send("GradePc", "start", {{"acid", acid_}, {"grade_id", round_}});
    ASSERT_EQ(Data(pc.Next()).at("pause"), "1");
  }

  json::object Judge(const std::string& judge, std::optional<std::string> key, json::object more = {}) {
    more["acid"] = acid_;
    more["judges_id"] = judge;
    if (key) more["key"] = *key;
    return more;
  }

  ServerProcess server_;
  LiveSeed seed_{server_.DataDir() / "grade.db"};
  std::string acid_, round_, player1_, player2_, judge1_, judge2_;
};

TEST_F(Access, HttpRoutesByWhoAsks) {
  const std::string organiser = SignIn();
  ASSERT_TRUE(organiser.starts_with("grade_session=")) << organiser;
  struct Case {
    const char* method;
    std::string target;
    bool needs_organiser;
  };
  const Case cases[] = {
      {"GET", "/api/v1/manage/grade/active/getList", true},
      {"POST", "/api/v1/manage/grade/gradeJudges/getList?acid=" + acid_, true},
      {"GET", "/api/v1/manage/grade/judgeKey/getList?acid=" + acid_, true},
      {"GET", "/api/v1/manage/grade/gradeJudges/xlsxDemo", true},
      {"OPTIONS", "/api/v1/manage/grade/active/getList", true},  // same-origin: it would reach the handler
      {"HEAD", "/api/v1/manage/grade/active/getList", true},
      {"GET", "/upload/", true},
      {"GET", "/upload", true},
      {"GET", "/swagger/index.html", true},
      {"GET", "/swagger/doc.json", true},
      {"GET", "/upload/pic.png", false},  // pictures stay readable by name: the pages show them
      {"GET", "/html", false},
      {"GET", "/html/static/", false},
      {"GET", "/favicon.ico", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    auto trusted = Get("", c.method, c.target);
    auto elsewhere = Get(kElsewhere, c.method, c.target);
    auto signed_in = Get(kElsewhere, c.method, c.target, organiser);
    EXPECT_NE(trusted.status, 401u);
    if (c.needs_organiser) {
      EXPECT_EQ(elsewhere.status, 401u);
      if (std::string(c.method) != "HEAD") {
        EXPECT_EQ(elsewhere.body, kRefusal);
      }
      EXPECT_EQ(elsewhere.Header("content-type"), "application/json; charset=utf-8");
    } else {
      EXPECT_EQ(elsewhere.status, trusted.status);
      EXPECT_EQ(elsewhere.body, trusted.body);
    }
    // An organiser elsewhere gets exactly what the event PC gets.
    EXPECT_EQ(signed_in.status, trusted.status);
    EXPECT_EQ(signed_in.body, trusted.body);
  }

  // The exit endpoint from elsewhere: refused, and the server goes on.
  EXPECT_EQ(Get(kElsewhere, "GET", "/api/v1/manage/grade/user/exit").status, 401u);
  EXPECT_EQ(Get("", "GET", "/api/v1/manage/grade/active/getList").status, 200u);
  EXPECT_TRUE(server_.Running());

  // A cross-origin preflight is still the cross-origin layer's (no handler runs), which gives an origin
  // that is not allowed no permission.
  auto preflight = HttpRequest(Port(), "OPTIONS", "/api/v1/manage/grade/active/getList", "",
                               {{"Origin", "http://elsewhere:8080"}}, 10s, kElsewhere);
  EXPECT_EQ(preflight.status, 403u);
  auto cross = HttpRequest(Port(), "GET", "/api/v1/manage/grade/active/getList", "",
                           {{"Origin", "http://elsewhere:8080"}}, 10s, kElsewhere);
  EXPECT_EQ(cross.status, 401u);
  EXPECT_EQ(cross.Header("access-control-allow-origin"), "");
}

// A page of another site, opened in a browser on the event PC itself, sends its requests from the trusted
// address: each head it can carry × what it tries there, refused as from another computer or, for the
// event PC's own pages, served. The data shows each row's effect.
TEST_F(Access, ForeignPagesOnTheEventPcCountAsOtherComputers) {
  Terminal pc(Port());
  OpenShow(pc);
  const std::string port = std::to_string(Port());
  struct Head {
    const char* what;
    std::map<std::string, std::string> headers;
    bool foreign;
  };
  const Head heads[] = {
      {"foreign Origin", {{"Origin", "http://evil.example"}}, true},
      {"Sec-Fetch-Site: cross-site", {{"Sec-Fetch-Site", "cross-site"}}, true},
      {"foreign Host", {{"Host", "evil.example:" + port}}, true},
      {"same-origin", {{"Origin", "http://127.0.0.1:" + port}, {"Sec-Fetch-Site", "same-origin"}}, false},
      {"none", {{"Sec-Fetch-Site", "none"}}, false},
  };
  const std::string no_key = "评委链接缺少密钥，请扫描新的评委二维码";
  int row = 0;
  for (const auto& head : heads) {
    SCOPED_TRACE(head.what);
    ++row;
    // A judge and a scored round of the row's own.
    const auto judge = seed_.Judge(acid_, "评委" + std::to_string(row + 2), std::to_string(row + 2));
    const auto round = seed_.Round(acid_, "场次" + std::to_string(row), std::to_string(row + 1));
    const auto player = seed_.Player(acid_, round, "1", "丙");
    seed_.Score(acid_, round, player, judge1_, "77");

    auto keys = HttpRequest(Port(), "GET", "/api/v1/manage/grade/judgeKey/getList?acid=" + acid_, "", head.headers);
    if (head.foreign) {
      EXPECT_EQ(keys.status, 401u);
      EXPECT_EQ(keys.body, kRefusal);
    } else {
      EXPECT_EQ(keys.status, 200u);
      EXPECT_EQ(Envelope(keys).at("code"), 0) << keys.body;
    }
    // As an <img> would send it.
    auto clear = HttpRequest(Port(), "GET",
                             "/api/v1/manage/grade/gradeLog/clear?" + Query({{"acid", acid_}, {"grade_id", round}}), "",
                             head.headers);
    EXPECT_EQ(clear.status, head.foreign ? 401u : 200u) << clear.body;
    EXPECT_EQ(seed_.Logs(player, judge1_).size(), head.foreign ? 1u : 0u);

    Terminal screen(Port(), {.from = "", .cookie = "", .headers = head.headers}), phone(Port(), {.from = "", .cookie = "", .headers = head.headers});
    screen.Send("GradePc", "ini", {{"acid", acid_}});
    if (head.foreign) EXPECT_EQ(screen.NextText(), Reply(-1, "需要管理员登录", "GradePc", "ini"));
    else EXPECT_EQ(screen.Next().at("code"), 0);
    phone.Send("GradeH5", "ini", Judge(judge, std::nullopt));
    phone.Send("GradeH5", "score", Judge(judge, std::nullopt, {{"score", "88"}}));
    if (head.foreign) {
      EXPECT_EQ(phone.NextText(), Reply(-8, no_key, "GradeH5", "ini"));
      EXPECT_EQ(phone.NextText(), Reply(-8, no_key, "GradeH5", "score"));
      EXPECT_TRUE(seed_.Logs(player1_, judge).empty());
    } else {
      EXPECT_EQ(phone.Next().at("code"), 0);
      EXPECT_EQ(Data(phone.Next()).at("score"), "88");
      ASSERT_EQ(seed_.Logs(player1_, judge).size(), 1u);
      EXPECT_EQ(seed_.Logs(player1_, judge)[0].score, "88");
    }
    if (head.foreign) {
      EXPECT_EQ(HttpRequest(Port(), "GET", "/api/v1/manage/grade/user/exit", "", head.headers).body, kRefusal);
      EXPECT_TRUE(server_.Running());
    }
  }
  // The event PC's own pages may still end the server: once per such head, started again in between.
  for (const auto& head : heads) {
    if (head.foreign) continue;
    SCOPED_TRACE(head.what);
    try {
      (void)HttpRequest(Port(), "GET", "/api/v1/manage/grade/user/exit", "", head.headers);
    } catch (const std::exception&) {
      // no answer: the process ends at once
    }
    EXPECT_EQ(server_.WaitExit(20s), 1);
    server_.Start();
  }
}

// The head decides before the body is read: the bodies below are announced and never sent, so only an
// answer made from the head alone can arrive.
TEST_F(Access, BodiesAreRefusedFromTheHeadBeforeTheyAreRead) {
  auto status_line = [](const std::string& answer) { return answer.substr(0, answer.find("\r\n")); };
  auto head = [](const std::string& target, std::uint64_t length, const std::string& more = "") {
    return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=x\r\n" +
           more + "Content-Length: " + std::to_string(length) + "\r\n\r\n";
  };
  constexpr std::uint64_t kMiB = 1024 * 1024;
  // Over 1 MiB to a route that takes forms, from anywhere.
  EXPECT_EQ(status_line(SendOnly(Port(), kElsewhere, head("/api/v1/organiser/signIn", kMiB + 1))),
            "HTTP/1.1 413 Payload Too Large");
  EXPECT_EQ(status_line(SendOnly(Port(), "127.0.0.1", head("/api/v1/manage/grade/active/edit", 2 * kMiB))),
            "HTTP/1.1 413 Payload Too Large");
  // A chunked body is counted as it comes: refused once it passes the limit.
  const std::string chunk(kMiB + 16, 'x');
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
  const auto chunked = "POST /api/v1/organiser/signIn HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n" +
                       std::string(size) + chunk;
  EXPECT_EQ(status_line(SendOnly(Port(), kElsewhere, chunked)), "HTTP/1.1 413 Payload Too Large");

  // The routes that take files: without the right to manage, refused before a byte of the body.
  for (const auto& [from, target, more] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {kElsewhere, "/api/v1/manage/grade/upload/img", ""},
           {kElsewhere, "/api/v1/manage/grade/gradePlayer/import?acid=" + acid_ + "&grade_id=" + round_, ""},
           {kElsewhere, "/api/v1/manage/grade/backup/restore", "Expect: 100-continue\r\n"},
           {"127.0.0.1", "/api/v1/manage/grade/backup/restore", "Origin: http://evil.example\r\n"},
       }) {
    SCOPED_TRACE(from + " " + target + " " + more);
    const auto answer = SendOnly(Port(), from, head(target, 40 * kMiB, more));
    EXPECT_EQ(status_line(answer), "HTTP/1.1 401 Unauthorized");
    EXPECT_TRUE(answer.ends_with(kRefusal)) << answer;
  }
  // Still taken, up to the old limit, from the event PC and from a signed-in organiser elsewhere.
  const std::string picture = "--x\r\nContent-Disposition: form-data; name=\"img\"; filename=\"big.png\"\r\n"
                              "Content-Type: image/png\r\n\r\n" + std::string(3 * kMiB, 'p') + "\r\n--x--\r\n";
  for (const auto& [from, cookie] : std::vector<std::pair<std::string, std::string>>{{"", ""}, {kElsewhere, SignIn()}}) {
    std::map<std::string, std::string> headers{{"Content-Type", "multipart/form-data; boundary=x"}};
    if (!cookie.empty()) headers["Cookie"] = cookie;
    auto stored = HttpRequest(Port(), "POST", "/api/v1/manage/grade/upload/img", picture, headers, 30s, from);
    EXPECT_EQ(stored.status, 200u);
    EXPECT_EQ(Envelope(stored).at("code"), 0) << stored.body;
  }
  EXPECT_EQ(Get(kElsewhere, "GET", "/api/v1/organiser/status").status, 200u);  // the server went on
}

TEST_F(Access, SessionsEndAndForgeriesFail) {
  // The status route tells the pages who they are.
  auto status = [&](const std::string& from, const std::string& cookie) {
    return Envelope(Get(from, "GET", "/api/v1/organiser/status", cookie)).at("data").as_object();
  };
  EXPECT_EQ(status("", ""), (json::object{{"open", false}, {"trusted", true}, {"organiser", false}}));
  EXPECT_EQ(status(kElsewhere, ""), (json::object{{"open", false}, {"trusted", false}, {"organiser", false}}));

  auto signed_in = SignInFrom(Port(), kElsewhere, kPassphrase);
  ASSERT_EQ(signed_in.status, 200u);
  const auto set_cookie = signed_in.Header("set-cookie");
  for (const char* attribute : {"; Path=/", "; Max-Age=604800", "; HttpOnly", "; SameSite=Strict"})
    EXPECT_NE(set_cookie.find(attribute), std::string::npos) << set_cookie;
  const auto cookie = CookieOf(signed_in);
  EXPECT_EQ(status(kElsewhere, cookie).at("organiser"), true);
  EXPECT_EQ(Envelope(signed_in).at("code"), 0);

  // Cookies the server did not make, made with another secret, for something else, or expired.
  const auto now = std::time(nullptr);
  auto session = [](const std::string& exp, const char* organiser = "1") {
    return std::string(R"({"organiser":")") + organiser + R"(","sid":"forged","exp":")" + exp + R"("})";
  };
  const std::string bad_cookies[] = {
      Forge(session(std::to_string(now + 3600)), "not the secret"),
      Forge(session(std::to_string(now - 10)), kSecret),
      Forge(session(std::to_string(now + 3600), "0"), kSecret),
      "grade_session=" + cookie.substr(std::string("grade_session=").size(), 20),
      "other=" + cookie.substr(std::string("grade_session=").size()),
  };
  for (const auto& bad : bad_cookies) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(Get(kElsewhere, "GET", "/api/v1/manage/grade/active/getList", bad).status, 401u);
  }
  // The same form with the right secret and a future end is a session: the format is what the tests think.
  EXPECT_EQ(Get(kElsewhere, "GET", "/api/v1/manage/grade/active/getList",
                Forge(session(std::to_string(now + 3600)), kSecret)).status, 200u);

  // Sign-out ends that session at once, on HTTP and on an open big-screen connection alike.
  Terminal pc(Port(), {.from = kElsewhere, .cookie = cookie, .headers = {}});
  pc.Send("GradePc", "ini", {{"acid", acid_}});
  EXPECT_EQ(pc.Next().at("code"), 0);
  auto out = Get(kElsewhere, "POST", "/api/v1/organiser/signOut", cookie);
  EXPECT_EQ(out.status, 200u);
  EXPECT_NE(out.Header("set-cookie").find("Max-Age=0"), std::string::npos);
  EXPECT_EQ(Get(kElsewhere, "GET", "/api/v1/manage/grade/active/getList", cookie).body, kRefusal);
  pc.Send("GradePc", "ini", {{"acid", acid_}});
  EXPECT_EQ(pc.NextText(), Reply(-1, "需要管理员登录", "GradePc", "ini"));
  EXPECT_EQ(status(kElsewhere, cookie).at("organiser"), false);
}

TEST_F(Access, BigScreenCommandsNeedTheOrganiserElsewhere) {
  const std::vector<std::pair<std::string, json::object>> commands = {
      {"ini", {{"acid", acid_}}},
      {"switchGrade", {{"acid", acid_}, {"grade_id", round_}}},
      {"switchPlayer", {{"acid", acid_}, {"grade_id", round_}, {"player_id", player2_}}},
      {"start", {{"acid", acid_}, {"grade_id", round_}}},
      {"pause", {{"acid", acid_}, {"grade_id", round_}}},
      {"rank", {{"acid", acid_}, {"grade_id", round_}}},
      {"total", {}},
  };
  // Elsewhere without a session: each answered with the refusal and nothing else, and nothing changes.
  Terminal stranger(Port(), {.from = kElsewhere, .cookie = "", .headers = {}});
  for (const auto& [type, members] : commands) {
    SCOPED_TRACE(type);
    stranger.Send("GradePc", type, members);
    EXPECT_EQ(stranger.NextText(), Reply(-1, "需要管理员登录", "GradePc", type));
  }
  EXPECT_TRUE(stranger.Quiet(200ms));
  Terminal watcher(Port());
  watcher.Send("GradeH5", "getActive");
  EXPECT_EQ(Data(watcher.Next()), json::object{}) << "an activity was opened";

  // The event PC and an organiser elsewhere drive the show alike.
  const std::string cookie = SignIn();
  Terminal trusted(Port());
  Terminal organiser(Port(), {.from = kElsewhere, .cookie = cookie, .headers = {}});
  for (auto* screen : {&trusted, &organiser}) {
    for (const auto& [type, members] : commands) {
      SCOPED_TRACE(type);
      screen->Send("GradePc", type, members);
      auto msg = screen->Next();
      EXPECT_EQ(msg.at("code"), 0) << json::serialize(msg);
      EXPECT_EQ(msg.at("route").at("type"), type.c_str());
    }
  }
}

TEST_F(Access, JudgeKeysRightWrongMissingAndRenewed) {
  Terminal pc(Port());
  OpenShow(pc);
  auto keys = Keys();
  ASSERT_EQ(keys.size(), 2u);
  const std::string key1 = keys.at(judge1_);
  EXPECT_TRUE(std::regex_match(key1, std::regex("[0-9a-f]{32}"))) << key1;
  EXPECT_NE(key1, keys.at(judge2_));

  Terminal phone(Port(), {.from = kElsewhere, .cookie = "", .headers = {}});
  // Missing, wrong, another judge's: refused, not joined, nothing stored.
  struct Refused {
    const char* what;
    std::optional<std::string> key;
    const char* msg;
  };
  const Refused refused[] = {
      {"missing", std::nullopt, "评委链接缺少密钥，请扫描新的评委二维码"},
      {"wrong", std::string(32, '0'), "评委链接已失效，请向主办方索取新的评委二维码"},
      {"empty", std::string(), "评委链接已失效，请向主办方索取新的评委二维码"},
      {"another judge's", keys.at(judge2_), "评委链接已失效，请向主办方索取新的评委二维码"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.what);
    phone.Send("GradeH5", "ini", Judge(judge1_, r.key));
    EXPECT_EQ(phone.NextText(), Reply(-8, r.msg, "GradeH5", "ini"));
    phone.Send("GradeH5", "score", Judge(judge1_, r.key, {{"score", "90"}}));
    EXPECT_EQ(phone.NextText(), Reply(-8, r.msg, "GradeH5", "score"));
    // The live totals too: they are for signed-in judges.
    phone.Send("GradeH5", "rank", Judge(judge1_, r.key));
    EXPECT_EQ(phone.NextText(), Reply(-8, r.msg, "GradeH5", "rank"));
  }
  EXPECT_TRUE(seed_.Logs(player1_, judge1_).empty());
  pc.Send("GradePc", "pause", {{"acid", acid_}, {"grade_id", round_}});  // pushed to the judges' rooms
  EXPECT_EQ(pc.Next().at("code"), 0);
  EXPECT_TRUE(phone.Quiet(300ms)) << "a refused terminal joined the judge's room";

  // The right key: signed in, scores stored and pushed, the ranking read.
  phone.Send("GradeH5", "ini", Judge(judge1_, key1));
  EXPECT_EQ(phone.Next().at("code"), 0);
  phone.Send("GradeH5", "rank", Judge(judge1_, key1));
  EXPECT_EQ(phone.Next().at("code"), 0);
  phone.Send("GradeH5", "score", Judge(judge1_, key1, {{"score", "88"}}));
  EXPECT_EQ(Data(phone.Next()).at("score"), "88");
  EXPECT_EQ(Data(pc.Next()).at("score"), "88");

  // The event PC's own terminal needs no key, as before.
  Terminal desk(Port());
  desk.Send("GradeH5", "ini", Judge(judge2_, std::nullopt));
  EXPECT_EQ(desk.Next().at("code"), 0);
  desk.Send("GradeH5", "score", Judge(judge2_, std::nullopt, {{"score", "80"}}));
  EXPECT_EQ(Data(desk.Next()).at("score"), "80");
  (void)pc.Next();

  // Renewed: the old key stops working at once, and the terminal holding it is told to re-read.
  auto renewed = Call(Port(), Mode::kPlain, "judgeKey/renew", {{"id", judge1_}});
  ASSERT_EQ(Code(renewed), 0) << Msg(renewed);
  const std::string key2 = DataText(renewed, "key");
  EXPECT_EQ(DataText(renewed, "judges_id"), judge1_);
  EXPECT_NE(key2, key1);
  EXPECT_EQ(Keys().at(judge1_), key2);
  EXPECT_EQ(Keys().at(judge2_), keys.at(judge2_));
  EXPECT_EQ(phone.NextText(), Reply(0, "success", "GradeH5", "refersh"));
  // From then on the old terminal hears nothing more of the show: not the big screen's commands, not the
  // judge's scores from the new link; the event PC's own judge terminal still does.
  for (const char* type : {"start", "pause"}) {  // scoring closed, then open again
    pc.Send("GradePc", type, {{"acid", acid_}, {"grade_id", round_}});
    EXPECT_EQ(pc.Next().at("code"), 0);
    EXPECT_EQ(desk.Next().at("route").at("type"), type);
  }
  Terminal renewed_phone(Port(), {.from = kElsewhere, .cookie = "", .headers = {}});
  renewed_phone.Send("GradeH5", "ini", Judge(judge1_, Keys().at(judge1_)));
  EXPECT_EQ(renewed_phone.Next().at("code"), 0);
  renewed_phone.Send("GradeH5", "score", Judge(judge1_, Keys().at(judge1_), {{"score", "89"}}));
  EXPECT_EQ(Data(renewed_phone.Next()).at("score"), "89");
  EXPECT_EQ(Data(pc.Next()).at("score"), "89");
  EXPECT_TRUE(phone.Quiet(300ms)) << "the old link still hears the show";
  phone.Send("GradeH5", "score", Judge(judge1_, key1, {{"score", "99"}}));
  EXPECT_EQ(phone.NextText(), Reply(-8, "评委链接已失效，请向主办方索取新的评委二维码", "GradeH5", "score"));
  phone.Send("GradeH5", "ini", Judge(judge1_, key1));
  EXPECT_EQ(phone.Next().at("code"), -8);
  auto logs = seed_.Logs(player1_, judge1_);
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].score, "89");
  phone.Send("GradeH5", "ini", Judge(judge1_, key2));
  EXPECT_EQ(phone.Next().at("code"), 0);
  phone.Send("GradeH5", "score", Judge(judge1_, key2, {{"score", "91"}}));
  EXPECT_EQ(Data(phone.Next()).at("score"), "91");

  // Renewing a judge that does not exist is an error, not a key.
  auto unknown = Call(Port(), Mode::kPlain, "judgeKey/renew", {{"id", "987654"}});
  EXPECT_EQ(Code(unknown), -1);
  EXPECT_EQ(Msg(unknown), "评委不存在");
}

TEST_F(Access, FiveFailedSignInsMakeTheAddressWait) {
  for (int i = 0; i < 5; ++i) {
    auto wrong = SignInFrom(Port(), "127.0.0.3", std::string("guess ") + char('a' + i));
    EXPECT_EQ(wrong.status, 401u) << i;
    EXPECT_EQ(Envelope(wrong).at("msg"), "管理员口令不正确");
    EXPECT_TRUE(wrong.Header("set-cookie").empty());
  }
  // Even the right passphrase now waits.
  auto held = SignInFrom(Port(), "127.0.0.3", kPassphrase);
  EXPECT_EQ(held.status, 429u);
  EXPECT_EQ(Envelope(held).at("code"), -1);
  const int retry = std::stoi(held.Header("retry-after"));
  EXPECT_GE(retry, 1);
  EXPECT_LE(retry, 60);
  EXPECT_TRUE(held.Header("set-cookie").empty());
  // Another address is not held back; an empty passphrase is not an attempt.
  auto empty = SignInFrom(Port(), "127.0.0.4", "");
  EXPECT_EQ(empty.status, 400u);
  auto other = SignInFrom(Port(), "127.0.0.4", kPassphrase);
  EXPECT_EQ(other.status, 200u);
  EXPECT_EQ(Get("127.0.0.4", "GET", "/api/v1/manage/grade/active/getList", CookieOf(other)).status, 200u);
  // Not through the URL, where it would reach the request log.
  auto in_url = HttpRequest(Port(), "GET", "/api/v1/organiser/signIn?" + FormValue(kPassphrase), "", {}, 10s,
                            "127.0.0.4");
  EXPECT_EQ(in_url.status, 405u);
}

// Every answer and push a judge terminal or big screen gets during a show, the exports and the logs:
// no judge key in any of them, and never the passphrase.
TEST_F(Access, NoKeyInJudgeFacingMessagesExportsOrLogs) {
  seed_.Item(acid_, "台风", "1");
  auto keys = Keys();
  std::vector<std::string> seen;
  Terminal pc(Port()), phone(Port(), {.from = kElsewhere, .cookie = "", .headers = {}}), desk(Port());
  auto take = [&](Terminal& t) {
    auto text = t.NextText();
    seen.push_back(text);
    return json::parse(text).as_object();
  };
  pc.Send("GradePc", "ini", {{"acid", acid_}});
  take(pc);
  for (const char* type : {"getActive", "getJudges", "getStage"}) {
    phone.Send("GradeH5", type);
    take(phone);
  }
  phone.Send("GradeH5", "ini", Judge(judge1_, keys.at(judge1_)));
  ASSERT_EQ(take(phone).at("code"), 0);
  desk.Send("GradeH5", "ini", Judge(judge2_, std::nullopt));
  ASSERT_EQ(take(desk).at("code"), 0);
  // The show: every big-screen command, each pushed to the screen and (most) to both judges.
  const std::vector<std::pair<std::string, json::object>> show = {
      {"switchGrade", {{"acid", acid_}, {"grade_id", round_}}},
      {"switchPlayer", {{"acid", acid_}, {"grade_id", round_}, {"player_id", player2_}}},
      {"start", {{"acid", acid_}, {"grade_id", round_}}},
      {"pause", {{"acid", acid_}, {"grade_id", round_}}},
      {"ini", {{"acid", acid_}}},
  };
  for (const auto& [type, members] : show) {
    pc.Send("GradePc", type, members);
    take(pc);
    take(phone);
    take(desk);
  }
  phone.Send("GradeH5", "score", Judge(judge1_, keys.at(judge1_), {{"score", "9.5"}}));
  take(phone);
  take(pc);
  phone.Send("GradeH5", "rank", Judge(judge1_, keys.at(judge1_)));
  take(phone);
  for (const char* type : {"total", "rank"}) {
    pc.Send("GradePc", type, {{"acid", acid_}, {"grade_id", round_}});
    take(pc);
  }
  // A judge edited on the management page: the refresh notices.
  auto edited = Call(Port(), Mode::kPlain, "gradeJudges/edit",
                     {{"acid", acid_}, {"id", judge2_}, {"sort", "2"}, {"info", "评委二号"}});
  ASSERT_EQ(Code(edited), 0);
  take(desk);
  take(pc);
  // The management API's own judge answers stay as they were: no key there either.
  seen.push_back(Manage(Port(), "gradeJudges/getList", {{"acid", acid_}}).body);
  seen.push_back(Manage(Port(), "gradeJudges/detail", {{"id", judge1_}}).body);
  seen.push_back(Manage(Port(), "gradeLog/getList", {{"acid", acid_}}).body);
  seen.push_back(Manage(Port(), "gradeLog/rank", {{"acid", acid_}, {"grade_id", round_}}).body);

  // Exports: read as the spreadsheet shows them (the files are compressed).
  for (const char* route : {"gradeLog/exportRank", "gradeLog/exportGetList", "gradeLog/exportFull", "gradeAudit/export"}) {
    SCOPED_TRACE(route);
    auto file = Manage(Port(), route, {{"acid", acid_}, {"grade_id", round_}});
    ASSERT_EQ(file.status, 200u);
    auto sheets = ReadXlsx(file.body);
    ASSERT_TRUE(sheets) << sheets.error();
    std::string cells;
    for (const auto& sheet : *sheets)
      for (const auto& row : sheet.rows)
        for (const auto& cell : row) cells += cell + "\t";
    seen.push_back(cells);
  }

  // Secrets offered to the logs: a key in a request URL and in a logged big-screen message.
  (void)Manage(Port(), "active/getList", {{"key", keys.at(judge1_)}, {"password", kPassphrase}});
  pc.Send("GradePc", "rank", {{"acid", acid_}, {"grade_id", round_}, {"key", keys.at(judge2_)}});
  take(pc);

  ASSERT_GT(seen.size(), 30u);
  for (const auto& text : seen)
    for (const auto& [judge, key] : keys) EXPECT_EQ(text.find(key), std::string::npos) << text;

  server_.Stop();  // flushes the logs
  const std::string logs = server_.Output() + server_.Errors() + LogFiles(server_);
  ASSERT_NE(logs.find("key=***"), std::string::npos) << "the request log did not show the masked URL";
  ASSERT_NE(logs.find(R"("key\":\"***\")"), std::string::npos) << "the message log did not mask the key";
  for (const auto& [judge, key] : keys) EXPECT_EQ(logs.find(key), std::string::npos) << "judge " << judge;
  EXPECT_EQ(logs.find(kPassphrase), std::string::npos);
  EXPECT_EQ(logs.find(FormValue(kPassphrase).substr(9)), std::string::npos);  // nor URL-encoded
}

class OpenAccess : public Access {
 protected:
  OpenAccess()
      : Access({.env = {{"GRADE_TRUSTED_ADDRESSES", "127.0.0.1"}, {"GRADE_OPEN_ACCESS", "1"}}}) {}
};

TEST_F(OpenAccess, SwitchesItAllOffWithAWarning) {
  EXPECT_NE(server_.Output().find("GRADE_OPEN_ACCESS=1"), std::string::npos) << server_.Output();
  EXPECT_EQ(Get(kElsewhere, "GET", "/api/v1/manage/grade/active/getList").status, 200u);
  EXPECT_EQ(Get(kElsewhere, "GET", "/upload/").status, 200u);
  EXPECT_EQ(Get(kElsewhere, "GET", "/swagger/doc.json").status, 200u);
  Terminal pc(Port(), {.from = kElsewhere, .cookie = "", .headers = {}}), phone(Port(), {.from = kElsewhere, .cookie = "", .headers = {}});
  OpenShow(pc);
  phone.Send("GradeH5", "ini", Judge(judge1_, std::nullopt));
  EXPECT_EQ(phone.Next().at("code"), 0);
  phone.Send("GradeH5", "score", Judge(judge1_, std::string("not the key"), {{"score", "80"}}));
  EXPECT_EQ(Data(phone.Next()).at("score"), "80");
  EXPECT_FALSE(fs::exists(server_.DataDir() / "organiser_passphrase.hash"));
}

TEST(AccessPassphrase, MadeAtFirstStartShownOnceKeptAsAHash) {
  ServerProcess server({.env = {{"GRADE_TRUSTED_ADDRESSES", "127.0.0.1"}}});
  const std::regex shown("Organiser passphrase [^:]*: ([a-z2-9]{5}(-[a-z2-9]{5}){3})");
  std::smatch match;
  const std::string output = server.Output();
  ASSERT_TRUE(std::regex_search(output, match, shown)) << output;
  const std::string passphrase = match[1];
  const auto hash_file = server.DataDir() / "organiser_passphrase.hash";
  const auto kept = ReadFile(hash_file);
  EXPECT_TRUE(kept.starts_with("$argon2id$")) << kept;
  EXPECT_EQ(kept.find(passphrase), std::string::npos);

  EXPECT_EQ(SignInFrom(server.Port(), kElsewhere, "wrong").status, 401u);
  EXPECT_EQ(SignInFrom(server.Port(), kElsewhere, passphrase).status, 200u);

  // The next start keeps it and does not show it again; the logs never had it.
  server.Stop();
  server.Start();
  const std::string again = server.Output();
  EXPECT_EQ(again.find(passphrase), again.rfind(passphrase)) << "shown twice";
  EXPECT_EQ(ReadFile(hash_file), kept);
  EXPECT_EQ(SignInFrom(server.Port(), kElsewhere, passphrase).status, 200u);
  server.Stop();
  EXPECT_EQ(LogFiles(server).find(passphrase), std::string::npos);
}

// Sessions outlive a restart, a crash included, and so do sign-outs: without SESSION_SECRET the key kept
// in the data directory signs them; with it or without, the database remembers who signed out.
TEST(AccessSessions, SessionsAndSignOutsOutliveARestart) {
  for (const bool fixed : {false, true}) {
    SCOPED_TRACE(fixed ? "SESSION_SECRET set" : "the key kept in the data directory");
    ServerProcess::Options options{.env = {{"GRADE_TRUSTED_ADDRESSES", "127.0.0.1"}, {"GRADE_ADMIN_PASSWORD", kPassphrase}}};
    if (fixed) options.env["SESSION_SECRET"] = kSecret;
    ServerProcess server(std::move(options));
    auto manages = [&](const std::string& cookie) {
      return HttpRequest(server.Port(), "GET", "/api/v1/manage/grade/active/getList", "", {{"Cookie", cookie}}, 10s,
                         kElsewhere)
                 .status == 200u;
    };
    const auto kept = CookieOf(SignInFrom(server.Port(), kElsewhere, kPassphrase));
    const auto left = CookieOf(SignInFrom(server.Port(), kElsewhere, kPassphrase));
    ASSERT_TRUE(manages(kept) && manages(left));
    EXPECT_EQ(HttpRequest(server.Port(), "POST", "/api/v1/organiser/signOut", "", {{"Cookie", left}}, 10s, kElsewhere).status,
              200u);
    EXPECT_FALSE(manages(left));

    const auto key_file = server.DataDir() / "session_secret";
    EXPECT_EQ(fs::exists(key_file), !fixed);
    const auto key = fixed ? std::string() : ReadFile(key_file);
    if (!fixed) {
      EXPECT_EQ(fs::status(key_file).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
      EXPECT_TRUE(std::regex_match(key, std::regex("[0-9a-f]{64}\n"))) << key;
    }
    server.Kill();
    server.Start();
    EXPECT_TRUE(manages(kept));
    EXPECT_FALSE(manages(left));
    if (!fixed) {
      EXPECT_EQ(ReadFile(key_file), key);
    }
  }
}

TEST(AccessSettings, AnUnreadableTrustedAddressStopsStartUp) {
  ServerProcess server({.env = {{"GRADE_TRUSTED_ADDRESSES", "127.0.0.1,event-pc"}}, .wait_listening = false});
  auto status = server.WaitExit(20s);
  ASSERT_TRUE(status.has_value()) << "the server kept running";
  EXPECT_EQ(*status, 1);
  EXPECT_NE(server.Errors().find("event-pc"), std::string::npos) << server.Errors();
}

}  // namespace
}  // namespace grade::test
