// Start-up, the data directory, the layers and the static routes of the real binary.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <boost/json/parse.hpp>

#include <fstream>
#include <sstream>
#include <thread>

#include "support/clients.hpp"
#include "support/server_process.hpp"

namespace grade::test {
namespace {

namespace fs = std::filesystem;

// Runs one query on a database file and returns the first column of every row.
std::vector<std::string> Query1(const fs::path& file, const std::string& sql) {
  // The file opens without the create flag, so asking about a missing database never makes one.
  // Errors are not passed on: a failing statement returns only the rows read before it failed, so
  // a caller has to compare the result with the rows it expects.
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  // The server may hold the same file open, so a locked database is retried for up to 5 seconds
  // before the query gives up.
  sqlite3_busy_timeout(db, 5000);
  std::vector<std::string> rows;
  // The callback runs once per result row. A lambda without captures converts to the C function
  // pointer SQLite takes, so the vector travels through the void pointer. INSERT and ALTER yield
  // no rows, and their result is empty.
  sqlite3_exec(
      db, sql.c_str(),
      [](void* out, int, char** values, char**) {
        // An SQL NULL arrives as a null pointer, which must not reach the string constructor. It
        // becomes the text NULL and then looks the same as a stored string of that spelling.
        static_cast<std::vector<std::string>*>(out)->emplace_back(values[0] ? values[0] : "NULL");
        // Zero tells SQLite to go on; another value would end the query after this row.
        return 0;
      },
      &rows, nullptr);
  sqlite3_close(db);
  return rows;
}

// A file that cannot be opened gives an empty string, not an error, so callers that need the
// contents check for text themselves.
std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(Startup, FirstStartCopiesTemplateAndSecondStartKeepsRows) {
  ServerProcess server;
  auto db = server.DataDir() / "grade.db";
  ASSERT_TRUE(fs::exists(db));
  EXPECT_TRUE(fs::is_directory(server.DataDir() / "upload"));
  auto columns = Query1(db, "SELECT name FROM pragma_table_info('kt_ev_grade_setting') WHERE name IN ('pc','h5')");
  EXPECT_EQ(columns, (std::vector<std::string>{"pc", "h5"}));
  // The row goes straight into the database file while the server runs. It can only be there after
  // the restart if the second start leaves the existing file in place instead of copying the
  // template over it.
  Query1(db, "INSERT INTO kt_active (active_name) VALUES ('kept')");

  // The same ServerProcess starts again, so both runs share one data directory, and the output
  // read below covers both.
  server.Stop();
  server.Start();
  EXPECT_EQ(Query1(db, "SELECT active_name FROM kt_active"), std::vector<std::string>{"kept"});
  // The first start added the style-sheet columns and said so once; the second adds nothing, and no
  // start reports a failure for them.
  const auto output = server.Output();
  const auto added = output.find("ADD COLUMN pc");
  ASSERT_NE(added, std::string::npos) << output;
  // The search resumes one character after the first hit, so a second report from either start
  // would be found.
  EXPECT_EQ(output.find("ADD COLUMN pc", added + 1), std::string::npos) << output;
  EXPECT_EQ(output.find("duplicate column"), std::string::npos) << output;
}

// The data directory and its folders are kept from other users, also when an earlier build left them open
// to all; the database and the backups are their owner's alone.
TEST(Startup, DataDirectoryIsPrivate) {
  // Declared before the server, so it is destroyed after it and the directory outlives the process
  // using it.
  TempDir app_data;
  const fs::path data = app_data.Path() / "grade";
  const fs::path folders[] = {data, data / "upload", data / "backup", data / "other"};
  for (const auto& folder : folders) {
    fs::create_directories(folder);
    // Permissions are set explicitly because the umask can take bits away from newly created
    // directories. Each folder therefore really starts at 0777, and the server has something to
    // tighten.
    fs::permissions(folder, fs::perms::all);
  }
  ServerProcess server({.app_data = app_data.Path()});
  // The mask is 0027: mode 0750 passes, while 0755 leaves 0005 and fails. Reading by the group is
  // tolerated for folders, unlike for the files below.
  const auto others_or_group_writing = fs::perms::group_write | fs::perms::others_all;
  for (const auto& folder : folders)
    EXPECT_EQ(fs::status(folder).permissions() & others_or_group_writing, fs::perms::none) << folder;

  // A database left readable by all by an earlier start.
  server.Stop();
  // Changed while the server is stopped, so it is the next start that has to narrow the mode of an
  // existing database.
  fs::permissions(data / "grade.db", fs::perms(0666));
  server.Start();
  // A clear takes a backup first.
  auto cleared = HttpGet(server.Port(), "/api/v1/manage/grade/gradeLog/clear?acid=1&grade_id=1");
  // A refused clear would leave no backup to look at, so success is required before the folder is
  // listed.
  ASSERT_NE(cleared.body.find(R"("code":0)"), std::string::npos) << cleared.body;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(data / "backup")) files.push_back(entry.path());
  ASSERT_EQ(files.size(), 1u);
  // SQLite keeps the -wal and -shm files beside a database in WAL mode while a connection is open
  // and normally removes them when the last one closes. The check therefore needs the server still
  // running.
  for (const char* name : {"grade.db", "grade.db-wal", "grade.db-shm"}) files.push_back(data / name);
  // The mask is 0077, stricter than the one for folders: 0600 passes, while 0640 leaves 0040 and
  // fails.
  const auto group_or_others = fs::perms::group_all | fs::perms::others_all;
  for (const auto& file : files) {
    ASSERT_TRUE(fs::exists(file)) << file;
    EXPECT_EQ(fs::status(file).permissions() & group_or_others, fs::perms::none) << file;
  }
}

// A missing template is reported but does not stop start-up: no database file appears, the copy
// error is printed, and a route that answers with fixed HTML still works.
TEST(Startup, WithoutTemplateTheServerStillListens) {
  ServerProcess server({.with_template = false});
  EXPECT_FALSE(fs::exists(server.DataDir() / "grade.db"));
  EXPECT_NE(server.Output().find("open file err = "), std::string::npos);
  auto reply = Manage(server.Port(), "active/html");
  EXPECT_EQ(reply.status, 200u);
  // The copy error is in the log.
  bool logged = false;
  // Every file in the log folder is searched and one matching entry is enough, so the test does
  // not depend on the file's name. The search text has no space after the colon, as the log writes
  // compact JSON.
  for (auto& entry : fs::directory_iterator(server.WorkDir() / "runtime" / "log"))
    logged = logged || ReadFile(entry.path()).find("\"level\":\"error\"") != std::string::npos;
  EXPECT_TRUE(logged);
}

// The program name chooses the folder under the application data directory: main maps to grade,
// and another name is used as it is, so scoring gets scoring/grade.db.
TEST(Startup, ApplicationSymbolNamesTheDataDirectory) {
  for (std::string name : {"main", "scoring"}) {
    SCOPED_TRACE(name);
    ServerProcess server({.program_name = name});
    auto expected = name == "main" ? "grade" : name;
    EXPECT_TRUE(fs::exists(server.AppData() / expected / "grade.db"));
  }
}

TEST(Startup, BadParamsKeyStopsWithStatusOne) {
  // This process is expected to end without ever listening, so the helper is told not to wait for
  // that; the exit status is awaited instead.
  ServerProcess server({.env = {{"GRADE_PARAMS_KEY", "short"}}, .wait_listening = false});
  EXPECT_EQ(server.WaitExit(std::chrono::seconds(10)), 1);
  EXPECT_NE(server.Errors().find("GRADE_PARAMS_KEY"), std::string::npos);
}

// A taken port ends the second process with status 0, where a bad setting ends it with 1. The
// first server must keep answering afterwards.
TEST(Startup, PortInUseEndsWithStatusZero) {
  ServerProcess first;
  ServerProcess second({.wait_listening = false, .port = first.Port()});
  EXPECT_EQ(second.WaitExit(std::chrono::seconds(10)), 0);
  EXPECT_EQ(Manage(first.Port(), "active/html").status, 200u);
}

// Open access keeps the cross-origin layer that allows any origin.
TEST(Layers, CrossOriginRequests) {
  ServerProcess server({.env = {{"GRADE_OPEN_ACCESS", "1"}}});
  const std::string route = "/api/v1/manage/grade/active/html";
  // An OPTIONS request with a foreign Origin is answered by the cross-origin layer itself: 204
  // with an empty body, instead of the handler's 200 and HTML.
  auto preflight = HttpRequest(server.Port(), "OPTIONS", route, "", {{"Origin", "http://elsewhere:8080"}});
  EXPECT_EQ(preflight.status, 204u);
  EXPECT_EQ(preflight.Header("access-control-allow-origin"), "*");
  EXPECT_EQ(preflight.Header("access-control-allow-credentials"), "true");
  EXPECT_EQ(preflight.Header("access-control-allow-methods"), "GET,POST,PUT,PATCH,DELETE,HEAD,OPTIONS");
  EXPECT_EQ(preflight.Header("access-control-allow-headers"), "Origin,Content-Length,Content-Type,Cookie");
  // In seconds, so a browser may reuse the preflight answer for up to 12 hours.
  EXPECT_EQ(preflight.Header("access-control-max-age"), "43200");
  EXPECT_TRUE(preflight.body.empty());

  // Without Origin, OPTIONS reaches the handler.
  auto plain = HttpRequest(server.Port(), "OPTIONS", route);
  EXPECT_EQ(plain.status, 200u);
  EXPECT_EQ(plain.body, "<html><h1>hello world</h1></html>");
  EXPECT_EQ(plain.Header("access-control-allow-origin"), "");

  // An actual cross-origin request does reach the handler. Its answer carries the origin and
  // credentials headers, but not the list of methods, which belongs to the preflight.
  auto cross = HttpRequest(server.Port(), "POST", route, "", {{"Origin", "http://elsewhere"}});
  EXPECT_EQ(cross.status, 200u);
  EXPECT_EQ(cross.Header("access-control-allow-origin"), "*");
  EXPECT_EQ(cross.Header("access-control-allow-credentials"), "true");
  EXPECT_EQ(cross.Header("access-control-allow-methods"), "");

  // An Origin that names the server's own address and port does not count as cross-origin, so even
  // OPTIONS goes to the handler and no cross-origin header is added.
  auto same = HttpRequest(server.Port(), "OPTIONS", route, "",
                          {{"Origin", "http://127.0.0.1:" + std::to_string(server.Port())}});
  EXPECT_EQ(same.status, 200u);
  EXPECT_EQ(same.Header("access-control-allow-origin"), "");
}

// Without open access only the allowed origins hear that they may read the answers; a front end served
// there acts as the event PC, another origin as a stranger.
TEST(Layers, CrossOriginOnlyForAllowedOrigins) {
  ServerProcess server({.env = {{"GRADE_ALLOWED_ORIGINS", "http://front.example:8080"}}});
  const std::string route = "/api/v1/manage/grade/active/html";
  auto allowed = HttpRequest(server.Port(), "OPTIONS", route, "", {{"Origin", "http://front.example:8080"}});
  EXPECT_EQ(allowed.status, 204u);
  // The answer repeats the one allowed origin instead of a star. Since it then depends on the
  // request, Vary has to name Origin, or a cache could hand one origin's answer to another.
  EXPECT_EQ(allowed.Header("access-control-allow-origin"), "http://front.example:8080");
  EXPECT_EQ(allowed.Header("access-control-allow-credentials"), "true");
  EXPECT_EQ(allowed.Header("vary"), "Origin");
  auto served = HttpRequest(server.Port(), "POST", route, "", {{"Origin", "http://front.example:8080"}});
  EXPECT_EQ(served.status, 200u);
  EXPECT_EQ(served.Header("access-control-allow-origin"), "http://front.example:8080");

  auto preflight = HttpRequest(server.Port(), "OPTIONS", route, "", {{"Origin", "http://elsewhere:8080"}});
  EXPECT_EQ(preflight.status, 403u);  // no handler ran
  EXPECT_EQ(preflight.Header("access-control-allow-origin"), "");
  EXPECT_EQ(preflight.Header("access-control-allow-methods"), "");
  // The two refusals differ: the preflight ends with 403, while the request itself gets 401.
  // Neither carries an allow-origin header.
  auto refused = HttpRequest(server.Port(), "POST", route, "", {{"Origin", "http://elsewhere:8080"}});
  EXPECT_EQ(refused.status, 401u);
  EXPECT_EQ(refused.Header("access-control-allow-origin"), "");
}

// One value is a host with a port, the other an origin without a scheme. Each must end start-up
// with status 1 and an error that names the variable and quotes the value, such as
// GRADE_ALLOWED_ORIGINS: "front.example".
TEST(Startup, BadAllowedHostsOrOriginsStopStartUp) {
  for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"GRADE_ALLOWED_HOSTS", "event-pc:3001"}, {"GRADE_ALLOWED_ORIGINS", "front.example"}}) {
    SCOPED_TRACE(name);
    ServerProcess server({.env = {{name, value}}, .wait_listening = false});
    EXPECT_EQ(server.WaitExit(std::chrono::seconds(20)), 1);
    EXPECT_NE(server.Errors().find(name + ": \"" + value + "\""), std::string::npos) << server.Errors();
  }
}

TEST(Routes, ManagementPathsAreCaseSensitiveAndAnswerEveryMethod) {
  ServerProcess server;
  // Only the case differs from the working route, and it gets the same 404 as a name that does not
  // exist.
  EXPECT_EQ(Manage(server.Port(), "active/HTML").status, 404u);
  EXPECT_EQ(Manage(server.Port(), "active/nothing").status, 404u);
  for (std::string method : {"GET", "POST", "PUT", "PATCH", "DELETE"}) {
    SCOPED_TRACE(method);
    auto reply = HttpRequest(server.Port(), method, "/api/v1/manage/grade/active/html");
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.Header("content-type"), "text/html; charset=utf-8");
  }
  auto test = Manage(server.Port(), "active/test");
  EXPECT_EQ(test.status, 200u);
  EXPECT_TRUE(test.body.empty());
  // The route's visible effect is a line on the server's console; the reply body stays empty.
  EXPECT_NE(server.Output().find("!!!!!!\n"), std::string::npos);

  auto draw = HttpGet(server.Port(), "/api/v1/draw/test");
  EXPECT_EQ(draw.status, 200u);
  // Comparing the whole text fixes the order of the members and the empty route object as well as
  // the values.
  EXPECT_EQ(draw.body, R"({"code":0,"count":0,"msg":"success","data":{"id":1,"name":"draw"},"route":{"class":"","type":""}})");
}

TEST(Routes, PageTemplateCarriesPageData) {
  ServerProcess server;
  auto page = HttpGet(server.Port(), "/html");
  ASSERT_EQ(page.status, 200u);
  // The placeholder must be gone from the served page, replaced by the data checked next. The port
  // is written there as a JSON string, hence the quotes around the number.
  EXPECT_EQ(page.body.find("__GRADE_PAGE_DATA__"), std::string::npos);
  EXPECT_NE(page.body.find("\"paramsKey\":\"grade-params-key\""), std::string::npos);
  EXPECT_NE(page.body.find("\"port\":\"" + std::to_string(server.Port()) + "\""), std::string::npos);
  EXPECT_EQ(HttpGet(server.Port(), "/favicon.ico").Header("content-type"), "image/x-icon");

  // The page was served a moment ago, so a 500 after deleting its template shows that the file is
  // read again for a request and not kept from the first one.
  fs::remove(server.WorkDir() / "html" / "index.html");
  EXPECT_EQ(HttpGet(server.Port(), "/html").status, 500u);
}

TEST(Routes, StaticFilesServeRangesConditionsAndNeverLeaveTheirFolder) {
  ServerProcess server;
  {
    // Each stream is a temporary that closes at the end of its statement, so the contents are on
    // disk before the first request.
    std::ofstream(server.DataDir() / "upload" / "a.txt") << "0123456789";
    std::ofstream(server.WorkDir() / "html" / "static" / "app.js") << "console.log(1)";
  }
  auto port = server.Port();
  auto listing = HttpGet(port, "/upload/");
  EXPECT_EQ(listing.status, 200u);
  EXPECT_NE(listing.body.find("a.txt"), std::string::npos);
  // Only the upload folder offers a listing; the folder of static files answers 404 for itself
  // while still serving the files in it.
  EXPECT_EQ(HttpGet(port, "/html/static/").status, 404u);
  EXPECT_EQ(HttpGet(port, "/html/static/app.js").body, "console.log(1)");

  // Range positions count from zero and include both ends, so 2-4 of the ten digits is the three
  // bytes 234, sent as partial content.
  auto range = HttpGet(port, "/upload/a.txt", {{"Range", "bytes=2-4"}});
  EXPECT_EQ(range.status, 206u);
  EXPECT_EQ(range.body, "234");
  auto full = HttpGet(port, "/upload/a.txt");
  // The tag is sent back in the next request, which would prove nothing with an empty one. A match
  // gives 304, so the client keeps its copy.
  ASSERT_FALSE(full.Header("etag").empty());
  EXPECT_EQ(HttpGet(port, "/upload/a.txt", {{"If-None-Match", full.Header("etag")}}).status, 304u);

  // The link lies inside the served folder, but its target is the real database outside it. The
  // file exists, so the 404 below comes from refusing to follow the link.
  fs::create_symlink(server.DataDir() / "grade.db", server.DataDir() / "upload" / "link.db");
  // The paths climb out of the folder with plain dots, with encoded dots (%2e), and with an
  // encoded slash (%2f) or backslash (%5c), so a check made only before decoding would miss some
  // of them.
  for (std::string path : {"/upload/../grade.db", "/upload/%2e%2e/grade.db", "/upload/..%2fgrade.db",
                           "/upload/..%5cgrade.db", "/upload/link.db", "/html/static/../../grade",
                           "/html/static/%2e%2e/index.html"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(HttpGet(port, path).status, 404u);
  }
}

// A route that takes forms reads up to 1 MiB, one that takes files (an import here) up to 72 MiB.
TEST(Routes, BodiesUpToTheLimitPassAndLargerOnesGet413) {
  ServerProcess server;
  const std::string small_route = "/api/v1/manage/grade/active/html";
  const std::string file_route = "/api/v1/manage/grade/gradeJudges/import?acid=1";
  struct Case {
    // A reference, so the route strings above must outlive the table of cases.
    const std::string& target;
    std::size_t bytes;
    unsigned status;
  };
  // The small limit is tested at its edge: 1048576 bytes pass and 1048577 do not. The large one is
  // tested from both sides, with 64 MiB below and 80 MiB above 72 MiB.
  const Case cases[] = {
      {small_route, 1u << 20, 200u},
      {small_route, (1u << 20) + 1, 413u},
      {file_route, 64u << 20, 200u},  // read, and answered as a spreadsheet it is not
      {file_route, 80u << 20, 413u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target + " " + std::to_string(c.bytes));
    auto reply = HttpRequest(server.Port(), "POST", c.target, std::string(c.bytes, 'x'),
                             {{"Content-Type", "application/octet-stream"}}, std::chrono::seconds(60));
    EXPECT_EQ(reply.status, c.status);
  }
  // After the refused bodies the server must still answer an ordinary request.
  EXPECT_EQ(Manage(server.Port(), "active/html").status, 200u);
}

TEST(Routes, ApiDocumentIsServedByTheServerThatServedTheViewer) {
  ServerProcess server;
  auto doc = HttpGet(server.Port(), "/swagger/doc.json");
  ASSERT_EQ(doc.status, 200u);
  auto value = boost::json::parse(doc.body);
  EXPECT_EQ(value.at("swagger"), "2.0");
  // Paths in the document leave out the /api/v1 prefix that real requests carry.
  EXPECT_TRUE(value.at("paths").as_object().contains("/manage/grade/active/html"));
  EXPECT_EQ(HttpGet(server.Port(), "/swagger/nothing.js").status, 404u);
}

// A list the database cannot read is an error wherever it is asked for, never an empty list that looks
// like "nothing there": the management lists, the full workbook, and a judge terminal's list of judges.
TEST(Routes, AFailedListIsAnErrorNeverAnEmptyList) {
  ServerProcess server;
  const auto db = server.DataDir() / "grade.db";
  Query1(db, "INSERT INTO kt_active (id, active_name) VALUES (1, 'a')");
  WsClient screen(server.Port());
  screen.Send(R"({"route":{"class":"GradePc","type":"ini"},"acid":"1"})");
  // The screen must have its answer before the tables are renamed, so its set-up still runs
  // against a complete database.
  ASSERT_TRUE(screen.Read());
  // The tables the lists read are gone (a damaged or foreign file would do the same).
  for (const char* table : {"kt_ev_grade", "kt_ev_grade_player", "kt_ev_grade_judges", "kt_ev_grade_player_info"})
    Query1(db, std::string("ALTER TABLE ") + table + " RENAME TO gone_" + table);
  struct Case {
    const char* route;
    std::vector<std::pair<std::string, std::string>> params;
  };
  for (const auto& c : {Case{"grade/getList", {{"acid", "1"}, {"limit", "10"}}},
                        Case{"gradePlayer/getList", {{"acid", "1"}, {"grade_id", "1"}, {"limit", "10"}}},
                        Case{"gradeJudges/getList", {{"acid", "1"}, {"limit", "10"}}},
                        Case{"gradePlayerInfo/getList", {{"acid", "1"}, {"grade_id", "1"}}}}) {
    SCOPED_TRACE(c.route);
    auto reply = Manage(server.Port(), c.route, c.params);
    // The failure is told in the body, not by HTTP: the status stays 200 and code is -1, so the
    // body has to be parsed to notice it.
    ASSERT_EQ(reply.status, 200u);
    auto body = boost::json::parse(reply.body).as_object();
    EXPECT_EQ(body.at("code").as_int64(), -1) << reply.body;
  }
  WsClient judge(server.Port());
  // The judge terminal asks over its WebSocket, and its answer must carry the same code -1 as the
  // management lists.
  judge.Send(R"({"route":{"class":"GradeH5","type":"getJudges"},"acid":"1"})");
  auto answer = judge.Read();
  ASSERT_TRUE(answer);
  EXPECT_EQ(boost::json::parse(*answer).at("code").as_int64(), -1) << *answer;
}

TEST(Logging, EntriesGoToTheDatedFileAsJsonLines) {
  // Starting without a template makes sure there is something to read, because the failed copy is
  // logged as an error.
  ServerProcess server({.with_template = false});
  auto dir = server.WorkDir() / "runtime" / "log";
  std::time_t now = std::time(nullptr);
  char name[32];
  // The log file is named after the local date as year, month and day, so the name is built from
  // local time too.
  std::strftime(name, sizeof name, "%Y-%m-%d.log", std::localtime(&now));
  auto text = ReadFile(dir / name);
  ASSERT_FALSE(text.empty());
  // Only the first entry is parsed. If the text had no line break, the search would return npos
  // and the whole text would be taken.
  auto line = text.substr(0, text.find('\n'));
  auto entry = boost::json::parse(line).as_object();
  // Boost.JSON objects keep their members in the order they were parsed, so this comparison checks
  // the order in which the log writes its keys, not just their presence.
  std::vector<std::string> keys;
  for (auto& member : entry) keys.emplace_back(member.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"level", "time", "caller", "msg", "data"}));
  EXPECT_EQ(entry.at("level"), "error");
}

}  // namespace
}  // namespace grade::test
