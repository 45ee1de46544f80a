/*
 * Runs the logger against real files and reads its output back as one JSON object per line. Most
 * tests build a Log in an inner block and inspect the files after it, because its destructor waits
 * for background compression; reading earlier could meet half-finished backups. The fixture's two
 * temporary streams stand in for standard output and standard error and outlive each Log. The
 * NewLog and Recover tests use the process-wide logger instead, which stays alive, so they look at
 * the last line of its file.
 */
#include "host/log.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/server_process.hpp"

namespace grade {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

// A file that cannot be opened reads as an empty string, which Lines turns into no lines.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Flushes and rewinds first, since C streams need that between writing and reading. It returns
// everything written so far and leaves the position at the end.
std::string ReadStream(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, f)) out.append(buf, n);
  return out;
}

// The zlib reader also passes uncompressed files through unchanged, so a test that needs real
// compression has to check the .gz extension as well. An unreadable file gives a marker text, so
// comparisons fail visibly.
std::string Gunzip(const fs::path& path) {
  gzFile gz = gzopen(path.c_str(), "rb");
  if (!gz) return "<unreadable>";
  std::string out;
  char buf[4096];
  int n;
  while ((n = gzread(gz, buf, sizeof buf)) > 0) out.append(buf, n);
  gzclose(gz);
  return out;
}

// Splits at line feeds. A last line without one gets a marker that also spoils it as JSON: "a\nb"
// gives "a" and "b<no line feed>", so a truncated entry cannot pass as whole.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start) + "<no line feed>");
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// A bad line records a failure but does not stop the test. The empty object returned makes later
// Text calls read "<missing>".
boost::json::object Entry(const std::string& line) {
  boost::system::error_code ec;
  auto v = boost::json::parse(line, ec);
  if (ec || !v.is_object()) {
    ADD_FAILURE() << "not a JSON object line: " << line;
    return {};
  }
  return v.get_object();
}

// A member's text; anything but a string reads as its JSON form, so comparisons still fail readably.
std::string Text(const boost::json::object& entry, std::string_view key) {
  auto* v = entry.if_contains(key);
  // Keeps an absent member apart from one that holds an empty string.
  if (!v) return "<missing>";
  return v->is_string() ? std::string(v->get_string()) : boost::json::serialize(*v);
}

// Builds the time stamp used in backup names: UTC, with dashes in place of colons and three digits
// of milliseconds. One day, one hour and 5 ms after the epoch gives "1970-01-02T01-00-00.005".
std::string UtcStamp(Clock::time_point t) {
  const auto ms = std::chrono::floor<std::chrono::milliseconds>(t);
  const auto day = std::chrono::floor<std::chrono::days>(ms);
  const std::chrono::year_month_day ymd{day};
  const std::chrono::hh_mm_ss hms{ms - day};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d-%02d-%02d.%03d", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                static_cast<int>(hms.seconds().count()), static_cast<int>(hms.subseconds().count()));
  return buf;
}

// The live file is named after the local date, so this follows the TZ setting in force at the time
// of the call.
std::string LocalDateToday() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

// A logger in a temporary directory whose echo and error streams are captured.
class LogTest : public ::testing::Test {
 protected:
  // The fixture owns both streams and closes them itself; a Log only borrows them, so they can be
  // read after it is gone. Temporary files vanish when closed.
  LogTest() : echo_(std::tmpfile()), errors_(std::tmpfile()) {}
  ~LogTest() override {
    std::fclose(echo_);
    std::fclose(errors_);
  }

  // The folder does not exist yet, so the logger has to create it. Options not set here keep their
  // defaults, which the rotation and age tests rely on.
  LogOptions Options() {
    LogOptions o;
    o.dir = tmp_.Path() / "runtime" / "log";
    o.echo = echo_;
    o.errors = errors_;
    return o;
  }

  // Lists the rotated files of one log, compressed or not. The live file has no time stamp in its
  // name and does not match. The stamps have fixed width, so sorting by name puts the oldest
  // first. The folder must exist, or the iterator throws.
  std::vector<fs::path> Backups(const std::string& stem) {
    std::vector<fs::path> out;
    const std::regex name(stem + R"(-\d{4}-\d{2}-\d{2}T\d{2}-\d{2}-\d{2}\.\d{3}\.log(\.gz)?)");
    for (const auto& e : fs::directory_iterator(tmp_.Path() / "runtime" / "log"))
      if (std::regex_match(e.path().filename().string(), name)) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
  }

  test::TempDir tmp_;
  std::FILE* echo_;
  std::FILE* errors_;
};

TEST_F(LogTest, EntryKeysOrderAndFileName) {
  int line = 0;
  {
    Log log(Options());
    // Both statements share a line so that __LINE__ equals the line the logger records as the
    // caller.
    line = __LINE__; log.Info("hello <&> \"q\"", 1, "a");
    log.Error("second");
    EXPECT_EQ(log.FilePath(), fs::absolute(tmp_.Path() / "runtime" / "log" / (LocalDateToday() + ".log")));
  }
  const std::string file = ReadFile(tmp_.Path() / "runtime" / "log" / (LocalDateToday() + ".log"));
  EXPECT_EQ(ReadStream(echo_), file) << "standard output gets the same lines in the same order";
  const auto lines = Lines(file);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(R"("msg":"hello \u003c\u0026\u003e \"q\"")"), std::string::npos) << lines[0];

  const auto first = Entry(lines[0]);
  std::vector<std::string> keys;
  // Boost.JSON keeps members in the order they were parsed, so this is the order in the file.
  for (const auto& member : first) keys.emplace_back(member.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"level", "time", "caller", "msg", "data"}));
  EXPECT_EQ(Text(first, "level"), "info");
  EXPECT_EQ(Text(first, "caller"), "host/log_test.cpp:" + std::to_string(line));
  EXPECT_EQ(Text(first, "msg"), "hello <&> \"q\"");
  // The values are joined by spaces and closed with a line feed that belongs to the text, inside
  // the JSON string.
  EXPECT_EQ(Text(first, "data"), "1 a\n");
  EXPECT_TRUE(std::regex_match((Text(first, "time")),
                               std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}(Z|[+-]\d{4}))")))
      << Text(first, "time");
  EXPECT_EQ(Text(Entry(lines[1]), "level"), "error");
  EXPECT_EQ(ReadStream(errors_), "");
}

TEST_F(LogTest, DataText) {
  struct Case {
    const char* name;
    std::function<void(Log&)> write;
    const char* data;
  };
  const boost::system::error_code no_error;
  const Case cases[] = {
      {"no values", [](Log& l) { l.Error("x"); }, "\n"},
      {"number and text", [](Log& l) { l.Info("x", 1, "a"); }, "1 a\n"},
      {"nil", [](Log& l) { l.Info("x", nullptr); }, "<nil>\n"},
      {"null C string", [](Log& l) { l.Info("x", static_cast<const char*>(nullptr)); }, "<nil>\n"},
      {"empty text", [](Log& l) { l.Info("x", ""); }, "\n"},
      {"reals", [](Log& l) { l.Info("x", 85.5, 85.0, 1e6, 0.00001, -2.25); }, "85.5 85 1e+06 1e-05 -2.25\n"},
      {"truth and wide integers", [](Log& l) { l.Info("x", true, -7LL, 18446744073709551615ULL); },
       "true -7 18446744073709551615\n"},
      {"error codes", [&](Log& l) { l.Info("x", no_error, make_error_code(boost::system::errc::permission_denied)); },
       "<nil> Permission denied\n"},
      {"control and non-UTF-8 bytes stay one line", [](Log& l) { l.Info("x", "a\nb\x01\xff"); },
       "a\nb\x01\xef\xbf\xbd\n"},
  };
  {
    Log log(Options());
    // All cases go to one log in order, so line i belongs to case i. The last case contains a line
    // feed; unless it is escaped, the line count below no longer matches. Its invalid byte 0xff
    // comes back as the three-byte replacement character.
    for (const auto& c : cases) c.write(log);
  }
  const auto lines = Lines(ReadFile(tmp_.Path() / "runtime" / "log" / (LocalDateToday() + ".log")));
  ASSERT_EQ(lines.size(), std::size(cases));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(Text(Entry(lines[i]), "data"), cases[i].data);
  }
}

TEST_F(LogTest, TimeCarriesTheZoneOffset) {
  struct Case {
    const char* tz;
    const char* suffix;
  };
  // POSIX TZ values count hours west of Greenwich, so the sign is the reverse of the offset:
  // "CST-8" is eight hours east and must log "+0800".
  const Case cases[] = {{"UTC0", "Z"}, {"CST-8", "+0800"}, {"EST5", "-0500"}, {"IST-5:30", "+0530"}};
  const char* old_tz = std::getenv("TZ");
  // Copied, because setenv may invalidate the pointer that getenv returned. Afterwards the pointer
  // serves only to tell whether TZ was set.
  const std::string saved = old_tz ? old_tz : "";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tz);
    ::setenv("TZ", c.tz, 1);
    ::tzset();
    // Zones can share a date and therefore a file name; clearing the folder keeps each case at
    // exactly one line.
    fs::remove_all(tmp_.Path() / "runtime");
    {
      Log log(Options());
      log.Info("zone");
    }
    const auto lines = Lines(ReadFile(tmp_.Path() / "runtime" / "log" / (LocalDateToday() + ".log")));
    ASSERT_EQ(lines.size(), 1u);
    const std::string time(Text(Entry(lines[0]), "time"));
    EXPECT_TRUE(time.ends_with(c.suffix)) << time;
    EXPECT_EQ(time.substr(0, 10), LocalDateToday());
  }
  // An unset TZ is removed again and not set to empty, as the two can mean different zones. Later
  // tests in the process would otherwise run in the last case's zone.
  if (old_tz) ::setenv("TZ", saved.c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();
}

TEST_F(LogTest, AppendsToAnExistingFile) {
  for (const char* msg : {"first run", "second run"}) {
    // Each pass builds and destroys its own logger, so the second has to open a file that already
    // has content.
    Log log(Options());
    log.Info(msg);
  }
  const auto lines = Lines(ReadFile(tmp_.Path() / "runtime" / "log" / (LocalDateToday() + ".log")));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(Text(Entry(lines[0]), "msg"), "first run");
  EXPECT_EQ(Text(Entry(lines[1]), "msg"), "second run");
}

TEST_F(LogTest, RotatesAndKeepsThreeCompressedBackups) {
  auto options = Options();
  // The number of backups is left at its default, which is where the three expected below come
  // from.
  options.max_size = 4096;
  const fs::path dir = options.dir;
  fs::create_directories(dir);
  // Files that are not backups of this log are never touched, however old.
  std::ofstream(dir / "2000-01-01-2000-01-01T00-00-00.000.log.gz") << "other day";
  std::ofstream(dir / "notes.txt") << "notes";
  std::string stem;
  {
    Log log(options);
    // Taking the stem from the logger keeps the test tied to the name it really uses.
    stem = log.FilePath().stem().string();
    const std::string padding(150, 'x');
    // With its padding a line takes about 260 bytes, so 15 fit into 4096. A hundred entries fill
    // six files and start a seventh, leaving more backups than may be kept.
    for (int i = 0; i < 100; ++i) log.Info("entry-" + std::to_string(i), padding);
  }  // waits for the background compression

  EXPECT_TRUE(fs::exists(dir / "2000-01-01-2000-01-01T00-00-00.000.log.gz"));
  EXPECT_TRUE(fs::exists(dir / "notes.txt"));
  const auto backups = Backups(stem);
  ASSERT_EQ(backups.size(), 3u);
  std::vector<std::string> lines;
  for (const auto& b : backups) {
    SCOPED_TRACE(b.filename().string());
    EXPECT_EQ(b.extension(), ".gz");
    const std::string text = Gunzip(b);
    // The size limit counts the text before compression.
    EXPECT_LE(text.size(), 4096u);
    for (auto& l : Lines(text)) lines.push_back(l);
  }
  const std::string live = ReadFile(dir / (stem + ".log"));
  EXPECT_LE(live.size(), 4096u);
  for (auto& l : Lines(live)) lines.push_back(l);
  // The newest backups and the live file hold the last entries, whole and in order.
  ASSERT_FALSE(lines.empty());
  // The oldest entries went with the dropped backups. If 55 lines are left, first is 45 and the
  // lines must run from entry-45 to entry-99; a gap, a swap or a cut line breaks the match.
  const int first = 100 - static_cast<int>(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(Text(Entry(lines[i]), "msg"), "entry-" + std::to_string(first + static_cast<int>(i)));
  EXPECT_EQ(ReadStream(errors_), "");
}

TEST_F(LogTest, DropsBackupsOlderThanMaxAge) {
  auto options = Options();
  options.max_size = 4096;
  // High enough that the count limit removes nothing, so a missing backup can only be due to its
  // age.
  options.max_backups = 10;
  const fs::path dir = options.dir;
  fs::create_directories(dir);
  std::string stem;
  {
    Log probe(options);  // only to learn the file name; it never opens the file
    stem = probe.FilePath().stem().string();
  }
  const auto now = Clock::now();
  // Both backups are written just now, so only the stamp in the name makes this one 40 days old.
  // Age must therefore be read from the name and not from the file time.
  const std::string old_name = stem + "-" + UtcStamp(now - std::chrono::hours(24 * 40)) + ".log";
  const std::string recent_name = stem + "-" + UtcStamp(now - std::chrono::hours(24)) + ".log";
  std::ofstream(dir / old_name) << "old\n";
  std::ofstream(dir / recent_name) << "recent\n";
  {
    Log log(options);
    // At about 260 bytes a line, 15 entries fill the 4096 bytes and the other 15 fit into the new
    // live file. That is one rotation, which the count of two backups below depends on; more or
    // longer entries would change it.
    for (int i = 0; i < 30; ++i) log.Info("entry", std::string(150, 'y'));
  }
  EXPECT_FALSE(fs::exists(dir / old_name));
  // The old backup has to be deleted, not compressed and kept.
  EXPECT_FALSE(fs::exists(dir / (old_name + ".gz")));
  EXPECT_FALSE(fs::exists(dir / recent_name)) << "compressed";
  // A backup left uncompressed by an earlier run is compressed later on, with its content intact.
  EXPECT_EQ(Gunzip(dir / (recent_name + ".gz")), "recent\n");
  EXPECT_EQ(Backups(stem).size(), 2u) << "the recent backup and the one just rotated";
}

TEST_F(LogTest, ConcurrentWritersNeitherInterleaveNorLose) {
  auto options = Options();
  options.max_size = 8192;
  options.max_backups = 0;  // keep every backup so that every entry can be counted
  constexpr int kThreads = 4, kEntries = 250;
  std::string stem;
  {
    Log log(options);
    stem = log.FilePath().stem().string();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&log, t] {
        // Thread and index make each message unique, and the data length varies from 40 to 89, so
        // rotations fall at varying points.
        for (int i = 0; i < kEntries; ++i)
          log.Info("t" + std::to_string(t) + "-" + std::to_string(i), std::string(40 + i % 50, 'z'));
      });
    // The threads hold a reference to the log and must end before it is destroyed.
    for (auto& th : threads) th.join();
  }
  std::set<std::string> seen;
  std::size_t total = 0;
  // Counts lines and distinct messages separately. With both at 1000 nothing was lost or written
  // twice; the total alone would miss a lost entry offset by a doubled one. Entry also fails on
  // lines that were mixed together.
  auto take = [&](const std::string& text) {
    for (const auto& line : Lines(text)) {
      ++total;
      seen.insert((Text(Entry(line), "msg")));
    }
  };
  for (const auto& b : Backups(stem)) take(b.extension() == ".gz" ? Gunzip(b) : ReadFile(b));
  take(ReadFile(options.dir / (stem + ".log")));
  // Proves that the file was rotated while the threads were writing.
  EXPECT_GT(Backups(stem).size(), 1u);
  EXPECT_EQ(total, static_cast<std::size_t>(kThreads * kEntries));
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kEntries));
  EXPECT_EQ(Lines(ReadStream(echo_)).size(), static_cast<std::size_t>(kThreads * kEntries));
}

TEST_F(LogTest, FileFailureStillEchoesAndReportsToStandardError) {
  auto options = Options();
  std::ofstream(tmp_.Path() / "blocker") << "a file where the log folder should be";
  // A folder cannot be created below a regular file, so opening the log has to fail while the echo
  // stream still works.
  options.dir = tmp_.Path() / "blocker" / "log";
  {
    Log log(options);
    log.Error("cannot be filed", "x");
  }
  const auto echoed = Lines(ReadStream(echo_));
  ASSERT_EQ(echoed.size(), 1u);
  const auto entry = Entry(echoed[0]);
  EXPECT_EQ(Text(entry, "msg"), "cannot be filed");
  const std::string errors = ReadStream(errors_);
  // The report carries the same time text as the echoed entry, which ties the two together.
  EXPECT_TRUE(errors.starts_with((Text(entry, "time")) + " write error: ")) << errors;
  EXPECT_TRUE(errors.ends_with("\n"));
}

TEST(NewLog, OneLoggerWritingUnderTheWorkingDirectory) {
  Log* seen[2] = {};
  // Two threads race for the first call, and both must get the address of the same logger.
  std::thread a([&] { seen[0] = &NewLog(); });
  std::thread b([&] { seen[1] = &NewLog(); });
  a.join();
  b.join();
  EXPECT_EQ(seen[0], seen[1]);
  NewLog().Info("process logger", 7);
  const fs::path file = fs::current_path() / "runtime" / "log" / (LocalDateToday() + ".log");
  EXPECT_EQ(NewLog().FilePath(), file);
  // The logger is still alive here, so the line must have reached the file by the time Info
  // returns. Other entries may come before it, hence the look at the last line.
  const auto lines = Lines(ReadFile(file));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(Text(Entry(lines.back()), "msg"), "process logger");
}

TEST(Recover, LogsTheFaultTextAndAStack) {
  struct Case {
    const char* name;
    std::function<void()> fault;
    // Null where the text comes from the standard library; the test then takes it from the caught
    // exception.
    const char* msg;
    bool stack = true;
  };
  const Case cases[] = {
      {"out of range", [] { (void)std::vector<int>{}.at(3); }, nullptr},
      {"runtime error", [] { throw std::runtime_error("boom"); }, "boom"},
      {"not an exception", [] { throw 42; }, "unknown fault"},
      // Bad input is no fault of the code: one line with its reason.
      {"input fault", [] { throw InputFault("route type is missing"); }, "route type is missing", false},
  };
  const fs::path file = NewLog().FilePath();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string expected = c.msg ? c.msg : "";
    int line = 0;
    // Recover takes the exception from the handler it is called in. Two handlers are needed
    // because the thrown 42 has no what() and reaches only the second.
    try {
      c.fault();
    } catch (const std::exception& e) {
      if (!c.msg) expected = e.what();
      line = __LINE__; Recover();
    } catch (...) {
      line = __LINE__; Recover();
    }
    const auto lines = Lines(ReadFile(file));
    ASSERT_FALSE(lines.empty());
    const auto entry = Entry(lines.back());
    EXPECT_EQ(Text(entry, "level"), "error");
    EXPECT_EQ(Text(entry, "msg"), expected);
    EXPECT_EQ(Text(entry, "caller"), "host/log_test.cpp:" + std::to_string(line));
    if (c.stack) {
      // Module and offset per frame, never names: resolving them would load the debug information.
      EXPECT_NE((Text(entry, "data")).find("0# "), std::string::npos) << Text(entry, "data");
      EXPECT_NE((Text(entry, "data")).find("+0x"), std::string::npos) << Text(entry, "data");
    } else {
      // An input fault repeats its reason as the data and has no stack frames.
      EXPECT_EQ(Text(entry, "data"), expected + "\n");
    }
  }
  // Nothing in flight: nothing logged.
  const auto before = ReadFile(file);
  // Called outside a handler and then with an explicit null, Recover must leave the file
  // unchanged.
  Recover();
  Recover(nullptr);
  EXPECT_EQ(ReadFile(file), before);
}

}  // namespace
}  // namespace grade
