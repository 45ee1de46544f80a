// Hostile input and exhausted resources against the real binary: each case is a fault that was once
// found, kept here so that it stays mended.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zip.h>

#include <boost/json/parse.hpp>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "live/terminal.hpp"
#include "support/clients.hpp"
#include "support/live_seed.hpp"
#include "support/manage_client.hpp"
#include "support/server_process.hpp"

namespace grade::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using live::testing::Terminal;

// --- helpers ---------------------------------------------------------------------------------------------

// Under AddressSanitizer the server's memory and descriptors are not its own (quarantine, shadow memory,
// the runtime's files): the cases that measure them run in the plain build only.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

std::string BuildZip(const std::vector<std::pair<std::string, std::string>>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* zip = zip_open_from_source(src, ZIP_TRUNCATE, &error);
  zip_source_keep(src);
  for (const auto& [name, data] : entries) {
    zip_source_t* file = zip_source_buffer(zip, data.data(), data.size(), 0);
    zip_file_add(zip, name.c_str(), file, ZIP_FL_ENC_UTF_8);
  }
  zip_close(zip);
  zip_source_open(src);
  zip_source_seek(src, 0, SEEK_END);
  std::string bytes(static_cast<std::size_t>(zip_source_tell(src)), '\0');
  zip_source_seek(src, 0, SEEK_SET);
  zip_source_read(src, bytes.data(), bytes.size());
  zip_source_close(src);
  zip_source_free(src);
  zip_error_fini(&error);
  return bytes;
}

// A workbook of one sheet whose sheetData is given.
std::string SheetWorkbook(const std::string& sheet_data) {
  return BuildZip({
      {"_rels/.rels",
       R"(<Relationships><Relationship Id="rId1" Type="x/officeDocument" Target="xl/workbook.xml"/></Relationships>)"},
      {"xl/workbook.xml", R"(<workbook xmlns:r="r"><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
      {"xl/_rels/workbook.xml.rels",
       R"(<Relationships><Relationship Id="rId1" Type="x/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)"},
      {"xl/worksheets/sheet1.xml", "<worksheet><sheetData>" + sheet_data + "</sheetData></worksheet>"},
  });
}

// Rows 2..n+1 each with a sort and a name (row 1 is the heading).
std::string PlayerRows(std::size_t n) {
  std::string rows = R"(<row r="1"><c t="inlineStr"><is><t>排序</t></is></c></row>)";
  for (std::size_t i = 0; i < n; ++i)
    rows += "<row><c><v>" + std::to_string(i) + R"(</v></c><c t="inlineStr"><is><t>p)" + std::to_string(i) +
            "</t></is></c></row>";
  return rows;
}

// A field of /proc/PID/status in KiB (VmRSS, VmHWM).
long StatusKiB(int pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
  return -1;
}

// User plus system CPU time of a process, in seconds.
double CpuSeconds(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream rest(stat.substr(stat.rfind(')') + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A blocking socket to 127.0.0.1:port whose reads give up after the timeout.
int RawConnect(unsigned short port, std::chrono::seconds timeout = 20s) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval tv{static_cast<time_t>(timeout.count()), 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Sends the bytes and reads until the server closes (or the read times out).
std::string RawExchange(unsigned short port, const std::string& request) {
  int fd = RawConnect(port);
  if (fd < 0) return {};
  (void)send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer;
  char buf[4096];
  for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
  close(fd);
  return answer;
}

std::int64_t Count(const HttpReply& reply) {
  return boost::json::parse(reply.body).as_object().at("count").to_number<std::int64_t>();
}

// --- uploads ---------------------------------------------------------------------------------------------

TEST(Uploads, OnlyRecognisedImagesAreServedAsThemselvesAndNothingUploadedRuns) {
  ServerProcess server;
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(32, '\0');
  const std::string jpeg = std::string("\xff\xd8\xff\xe0", 4) + std::string(32, 'j');
  const std::string script = "<html><script>fetch('/api/v1/manage/grade/active/getList')</script></html>";
  struct Case {
    const char* name;
    std::string bytes;
    const char* type;  // served content type
    bool attachment;
  };
  const Case cases[] = {
      {"photo.png", png, "image/png", false},
      {"photo.jpg", jpeg, "image/jpeg", false},
      {"page.html", script, "application/octet-stream", true},
      {"page.htm", script, "application/octet-stream", true},
      {"icon.svg", R"(<svg xmlns="http://www.w3.org/2000/svg"><script>alert(1)</script></svg>)",
       "application/octet-stream", true},
      {"data.xml", "<?xml version=\"1.0\"?><a/>", "application/octet-stream", true},
      {"disguised.png", script, "application/octet-stream", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto stored = CallUpload(server.Port(), Mode::kPlain, "upload/img", {}, c.name, c.bytes, "img");
    ASSERT_EQ(Code(stored), 0) << Msg(stored);
    auto served = HttpGet(server.Port(), "/" + DataText(stored, "path"));
    EXPECT_EQ(served.status, 200u);
    EXPECT_EQ(served.body, c.bytes);
    EXPECT_EQ(served.Header("content-type"), c.type);
    EXPECT_EQ(served.Header("content-disposition"), c.attachment ? "attachment" : "");
    EXPECT_EQ(served.Header("x-content-type-options"), "nosniff");
    EXPECT_NE(served.Header("content-security-policy").find("default-src 'none'"), std::string::npos);
    EXPECT_NE(served.Header("content-security-policy").find("sandbox"), std::string::npos);
  }
  auto listing = HttpGet(server.Port(), "/upload/");
  EXPECT_EQ(listing.status, 200u);
  EXPECT_NE(listing.Header("content-security-policy").find("sandbox"), std::string::npos);
}

// --- imports ---------------------------------------------------------------------------------------------

class Imports : public ::testing::Test {
 protected:
  void SetUp() override {
    acid_ = seed_.Activity("导入");
    round_ = seed_.Round(acid_, "初赛", "1");
  }
  boost::json::object Import(const std::string& workbook, std::string round = {}) {
    if (round.empty()) round = round_;
    return CallUpload(server_.Port(), Mode::kPlain, "gradePlayer/import", {{"acid", acid_}, {"grade_id", round}},
                      "players.xlsx", workbook);
  }
  std::int64_t Players(std::string round = {}) {
    if (round.empty()) round = round_;
    return Count(Manage(server_.Port(), "gradePlayer/getList", {{"acid", acid_}, {"grade_id", round}}));
  }

  ServerProcess server_;
  LiveSeed seed_{server_.DataDir() / "grade.db"};
  std::string acid_, round_;
};

TEST_F(Imports, RowLimitRefusesBeforeWritingAndMemoryStaysBounded) {
  const std::string refused = "导入失败：行数超过上限 100000 行";
  // Warm up with a small import, then take the idle figure.
  ASSERT_EQ(Code(Import(SheetWorkbook(PlayerRows(3)))), 0);
  ASSERT_EQ(Players(), 3);
  const long idle = StatusKiB(server_.Pid(), "VmRSS");

  // One stray cell at the sheet's last row once created a million empty players.
  auto stray = Import(SheetWorkbook(PlayerRows(2) + R"(<row r="1048576"><c r="A1048576"><v>1</v></c></row>)"));
  EXPECT_EQ(Code(stray), -1);
  EXPECT_EQ(Msg(stray), refused);
  // 1.9 million small rows (93 MB of XML, within the archive limits): a small upload that once took more
  // than a gigabyte to refuse.
  std::string rows;
  rows.reserve(1'900'000 * 50);
  for (int i = 0; i < 1'900'000; ++i) rows += R"(<row><c t="inlineStr"><is><t>x</t></is></c></row>)";
  auto huge = Import(SheetWorkbook(rows));
  rows = {};
  EXPECT_EQ(Code(huge), -1);
  EXPECT_EQ(Msg(huge), refused);
  EXPECT_EQ(Players(), 3);

  if (kSanitized) GTEST_SKIP() << "memory is measured in the plain build";
  const long peak = StatusKiB(server_.Pid(), "VmHWM");
  const long after = StatusKiB(server_.Pid(), "VmRSS");
  EXPECT_LT(peak - idle, 100 * 1024) << "peak " << peak << " KiB, idle " << idle << " KiB";
  EXPECT_LT(after - idle, 5 * 1024) << "after " << after << " KiB, idle " << idle << " KiB";
}

// A large import once held the write lock for seconds and judges' scores failed meanwhile.
TEST_F(Imports, JudgesKeepScoringWhileALargeImportIsWritten) {
  const std::string player = seed_.Player(acid_, round_, "1", "甲");
  const std::string judge = seed_.Judge(acid_, "评委", "1");
  const std::string other_round = seed_.Round(acid_, "决赛", "2");
  (void)player;
  Terminal pc(server_.Port()), judge_terminal(server_.Port());
  pc.Send("GradePc", "ini", {{"acid", acid_}});
  ASSERT_EQ(pc.Next().at("code"), 0);
  judge_terminal.Send("GradeH5", "ini", {{"acid", acid_}, {"judges_id", judge}});
  ASSERT_EQ(judge_terminal.Next().at("code"), 0);
  pc.Send("GradePc", "start", {{"acid", acid_}, {"grade_id", round_}});
  ASSERT_EQ(pc.Next().at("code"), 0);
  (void)judge_terminal.Next();  // the scoring state

  const std::string workbook = SheetWorkbook(PlayerRows(100'000));
  std::atomic<bool> done{false};
  auto import = std::async(std::launch::async, [&] {
    auto reply = Import(workbook, other_round);
    done = true;
    return reply;
  });
  int scores = 0;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!done && scores < 5000 && std::chrono::steady_clock::now() < deadline) {
    judge_terminal.Send("GradeH5", "score", {{"acid", acid_}, {"judges_id", judge}, {"score", 80 + scores % 20}});
    auto reply = judge_terminal.Next();
    ASSERT_EQ(reply.at("code"), 0) << boost::json::serialize(reply);
    (void)pc.Next();  // the big screen's copy
    ++scores;
  }
  auto imported = import.get();
  EXPECT_EQ(Code(imported), 0) << Msg(imported);
  EXPECT_EQ(Players(other_round), 100'000);
  EXPECT_GT(scores, 0);
}

// --- connections -----------------------------------------------------------------------------------------

TEST(Connections, OversizedHeadsAreAnsweredNotDropped) {
  ServerProcess server;
  const std::string big(10'000, 'a');
  auto header = RawExchange(server.Port(), "GET /html HTTP/1.1\r\nHost: x\r\nX-Big: " + big + "\r\n\r\n");
  EXPECT_TRUE(header.starts_with("HTTP/1.1 431 ")) << header.substr(0, 80);
  auto target = RawExchange(server.Port(), "GET /" + big + " HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_TRUE(target.starts_with("HTTP/1.1 414 ")) << target.substr(0, 80);
  EXPECT_EQ(HttpGet(server.Port(), "/html").status, 200u);
}

// Out of descriptors the server once spun at full speed and answered nothing for two minutes. Now it
// waits, closes connections that never send a request, and answers again.
TEST(Connections, OutOfDescriptorsTheServerWaitsAndRecovers) {
  if (kSanitized) GTEST_SKIP() << "descriptors are counted in the plain build";
  ServerProcess server;
  rlimit low{64, 64};
  ASSERT_EQ(prlimit(server.Pid(), RLIMIT_NOFILE, &low, nullptr), 0) << std::strerror(errno);
  std::vector<int> idle;
  for (int i = 0; i < 100; ++i) {
    int fd = RawConnect(server.Port());
    if (fd >= 0) idle.push_back(fd);
  }
  const double cpu_before = CpuSeconds(server.Pid());
  const auto started = std::chrono::steady_clock::now();
  // Queued behind the idle ones, this request is answered once they are closed.
  auto page = HttpRequest(server.Port(), "GET", "/html", "", {}, 40s);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const double cpu = CpuSeconds(server.Pid()) - cpu_before;
  EXPECT_EQ(page.status, 200u);
  EXPECT_LT(cpu, 0.5 * wall + 0.5) << "cpu " << cpu << " s over " << wall << " s";
  // The idle connections were closed by the server, not left to hold descriptors.
  int closed = 0;
  for (int fd : idle) {
    char c;
    if (recv(fd, &c, 1, 0) == 0) ++closed;
    close(fd);
  }
  EXPECT_GT(closed, 0);
}

// A malformed route once logged a 12 KB stack and loaded the debug information (46 MB) to write it.
TEST(Connections, AMalformedRouteIsOneLogLineAndClosesOnlyItsConnection) {
  ServerProcess server;
  Terminal bad(server.Port()), good(server.Port());
  bad.SendText(R"({"route":5})");
  WsClient probe(server.Port());
  probe.Send("ping");
  EXPECT_EQ(probe.Read(), "pong");
  // The log is written once the fault is handled; wait for the entry.
  std::string entry;
  for (int i = 0; i < 100 && entry.empty(); ++i) {
    std::error_code missing;  // the folder appears with the first entry
    for (const auto& file : fs::directory_iterator(server.WorkDir() / "runtime" / "log", missing)) {
      std::ifstream in(file.path());
      for (std::string line; std::getline(in, line);)
        if (line.find("message route is missing or not an object") != std::string::npos) entry = line;
    }
    if (entry.empty()) std::this_thread::sleep_for(50ms);
  }
  ASSERT_FALSE(entry.empty());
  EXPECT_EQ(entry.find("0# "), std::string::npos) << entry;
  EXPECT_LT(entry.size(), 400u) << entry;
  good.Send("GradeH5", "getActive");
  EXPECT_EQ(good.Next().at("code"), 0);
}

}  // namespace
}  // namespace grade::test
