/*
 * Exercises ServeFile against a real temporary folder: content types, ranges, conditional
 * requests, refused paths and directory listings. The fixture builds a fresh tree for each test,
 * and Get sends one request through ServeFile and hands back the inspected answer as a Served
 * value. Most tests share data.bin, whose ten bytes and fixed modification time make lengths,
 * offsets and dates predictable. The end of the file checks the overload that stores its answer in
 * a Context, and the HttpDate and ParseHttpDate pair behind the date texts.
 */
#include "http/static_files.hpp"

#include <boost/beast/http/message_generator.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "http/context.hpp"
#include "static_support.hpp"

namespace grade::http {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// 2024-01-02 03:04:05 UTC, a Tuesday.
const auto kStamp = std::chrono::sys_days{std::chrono::year{2024} / 1 / 2} + 3h + 4min + 5s;
// The same instant as kStamp, so the two must change together, weekday included. HTTP dates carry
// whole seconds, and kStamp has no fraction that could get lost.
constexpr const char* kStampText = "Tue, 02 Jan 2024 03:04:05 GMT";

// A served folder next to a folder that must stay out of reach:
//   tmp/root/{data.bin, empty.txt, sub/inner.txt, sub/deeper/x.txt, 名字 a.txt, <b>.txt, links...}
//   tmp/outside/secret.txt
class StaticFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    // The random name keeps test processes that run at the same time out of each other's folders.
    tmp_ = fs::temp_directory_path() / ("grade_static_" + std::to_string(rd()) + std::to_string(rd()));
    root_ = tmp_ / "root";
    fs::create_directories(root_ / "sub" / "deeper");
    fs::create_directories(tmp_ / "outside");
    Write(tmp_ / "outside" / "secret.txt", "SECRET");
    Write(root_ / "data.bin", "0123456789");
    // Has to come after the write, which would set the time to now. from_sys converts because the
    // file system keeps its times on file_clock.
    fs::last_write_time(root_ / "data.bin", std::chrono::file_clock::from_sys(kStamp));
    Write(root_ / "empty.txt", "");
    Write(root_ / "sub" / "inner.txt", "inner");
    Write(root_ / "sub" / "deeper" / "x.txt", "deep");
    Write(root_ / fs::path(u8"名字 a.txt"), "unicode");
    Write(root_ / "<b>.txt", "angle");
    fs::create_symlink(tmp_ / "outside" / "secret.txt", root_ / "link");
    fs::create_directory_symlink(tmp_ / "outside", root_ / "linkdir");
    fs::create_symlink(root_ / "data.bin", root_ / "inlink");  // inside root, still refused
    fs::create_directory_symlink(tmp_, root_ / "sub" / "up");
  }
  void TearDown() override {
    std::error_code ec;
    // remove_all deletes symbolic links without following them, so the link back to tmp_ causes no
    // endless descent. The error_code overload keeps a failed cleanup from throwing.
    fs::remove_all(tmp_, ec);
  }

  static void Write(const fs::path& path, const std::string& bytes) {
    // The temporary stream is closed at the end of the statement, so the bytes are on file before
    // the next step reads them. An existing file is truncated first.
    std::ofstream(path, std::ios::binary) << bytes;
  }

  // Puts rel into the request target and also passes it to ServeFile as it stands, so percent
  // escapes reach ServeFile undecoded. Listing is off unless a test asks for it.
  Served Get(std::string_view rel, std::vector<std::pair<bhttp::field, std::string>> headers = {},
             bool listing = false, bhttp::verb verb = bhttp::verb::get) {
    auto req = MakeRequest(verb, "/upload/" + std::string(rel), headers);
    return Inspect(ServeFile(req, root_, rel, StaticOptions{listing}));
  }

  fs::path tmp_, root_;
};

TEST_F(StaticFiles, ContentTypeFollowsExtension) {
  struct Case {
    const char* file;
    const char* type;
  };
  // Covers extension matching without regard to case (A.PNG) and the fallback to
  // application/octet-stream, both for an unknown extension and for none.
  const Case cases[] = {
      {"a.html", "text/html; charset=utf-8"},
      {"a.css", "text/css; charset=utf-8"},
      {"a.js", "text/javascript; charset=utf-8"},
      {"a.mjs", "text/javascript; charset=utf-8"},
      {"a.json", "application/json"},
      {"a.map", "application/json"},
      {"a.png", "image/png"},
      {"A.PNG", "image/png"},
      {"a.jpg", "image/jpeg"},
      {"a.jpeg", "image/jpeg"},
      {"a.gif", "image/gif"},
      {"a.svg", "image/svg+xml"},
      {"a.webp", "image/webp"},
      {"a.ico", "image/x-icon"},
      {"a.woff", "font/woff"},
      {"a.woff2", "font/woff2"},
      {"a.ttf", "font/ttf"},
      {"a.txt", "text/plain; charset=utf-8"},
      {"a.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"a.unknownext", "application/octet-stream"},
      {"noext", "application/octet-stream"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Write(root_ / c.file, std::string("body of ") + c.file);
    auto r = Get(c.file);
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.kind, Served::kFile);
    EXPECT_EQ(r.Header("Content-Type"), c.type);
    EXPECT_EQ(r.body, std::string("body of ") + c.file);
    EXPECT_EQ(r.Header("X-Content-Type-Options"), "nosniff");
  }
}

TEST_F(StaticFiles, GetAndHeadCarryTheSameHeaders) {
  auto get = Get("data.bin");
  EXPECT_EQ(get.status, 200u);
  EXPECT_EQ(get.body, "0123456789");
  EXPECT_EQ(get.Header("Content-Length"), "10");
  EXPECT_EQ(get.Header("Accept-Ranges"), "bytes");
  EXPECT_EQ(get.Header("Last-Modified"), kStampText);
  EXPECT_FALSE(get.Header("ETag").empty());

  auto head = Get("data.bin", {}, false, bhttp::verb::head);
  EXPECT_EQ(head.status, 200u);
  EXPECT_EQ(head.kind, Served::kEmpty);
  EXPECT_EQ(head.body, "");
  // HEAD announces the length that GET would send, 10, although its own body is empty.
  EXPECT_EQ(head.Header("Content-Length"), "10");
  EXPECT_EQ(head.Header("ETag"), get.Header("ETag"));

  auto empty = Get("empty.txt");
  EXPECT_EQ(empty.status, 200u);
  EXPECT_EQ(empty.Header("Content-Length"), "0");

  // The escapes are the UTF-8 bytes of 名字 and a space, so this finds the file that SetUp created
  // under its Unicode name.
  auto unicode = Get("%E5%90%8D%E5%AD%97%20a.txt");
  EXPECT_EQ(unicode.status, 200u);
  EXPECT_EQ(unicode.body, "unicode");
  EXPECT_EQ(Get("sub/deeper/x.txt").body, "deep");
}

TEST_F(StaticFiles, ByteRanges) {
  struct Case {
    const char* range;
    unsigned status;
    const char* body;
    const char* content_range;
  };
  // Offsets are inclusive and the last byte is 9. A suffix counts from the end: -3 starts at 10 -
  // 3 = 7 and gives 7-9. An end past the file is cut to 9, and -100 is cut to the whole file but
  // still answers 206. A start at 10 or later can't be satisfied and gets 416 with the real size,
  // as does the empty suffix -0. The 20-digit start exceeds 64 bits and is ignored as unreadable,
  // not treated as out of range.
  const Case cases[] = {
      {"bytes=0-3", 206, "0123", "bytes 0-3/10"},
      {"bytes=5-", 206, "56789", "bytes 5-9/10"},
      {"bytes=-3", 206, "789", "bytes 7-9/10"},
      {"bytes=8-100", 206, "89", "bytes 8-9/10"},
      {"bytes=-100", 206, "0123456789", "bytes 0-9/10"},
      {"bytes=9-9", 206, "9", "bytes 9-9/10"},
      {"BYTES = 2-2", 200, "0123456789", ""},  // not the header's syntax: ignored
      {"bytes=10-", 416, "", "bytes */10"},
      {"bytes=99-200", 416, "", "bytes */10"},
      {"bytes=-0", 416, "", "bytes */10"},
      {"bytes=0-1,4-5", 200, "0123456789", ""},  // several parts: the whole file
      {"bytes=5-3", 200, "0123456789", ""},      // malformed: ignored
      {"bytes=abc", 200, "0123456789", ""},
      {"bytes=99999999999999999999-", 200, "0123456789", ""},
      {"items=0-1", 200, "0123456789", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    auto r = Get("data.bin", {{bhttp::field::range, c.range}});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(r.Header("Content-Range"), c.content_range);
    // Derived from the expected body, so a 416 must announce 0 bytes and bytes=0-3 must announce
    // 4.
    EXPECT_EQ(r.Header("Content-Length"), std::to_string(std::string_view(c.body).size()));
  }

  auto head = Get("data.bin", {{bhttp::field::range, "bytes=2-5"}}, false, bhttp::verb::head);
  EXPECT_EQ(head.status, 206u);
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(head.Header("Content-Length"), "4");
  EXPECT_EQ(head.Header("Content-Range"), "bytes 2-5/10");

  // An empty file has no byte 0, so even the range that covers a whole file can't be satisfied.
  EXPECT_EQ(Get("empty.txt", {{bhttp::field::range, "bytes=0-"}}).status, 416u);
}

TEST_F(StaticFiles, ConditionalRequests) {
  // Taken from a live answer, so the test doesn't depend on how the tag is built.
  const std::string etag = Get("data.bin").Header("ETag");
  ASSERT_FALSE(etag.empty());
  const std::string weak = "W/" + etag;
  // One second before kStamp, the smallest step an HTTP date can express.
  const std::string earlier = "Tue, 02 Jan 2024 03:04:04 GMT";
  struct Case {
    const char* name;
    std::vector<std::pair<bhttp::field, std::string>> headers;
    unsigned status;
    const char* body;
  };
  // If-None-Match and If-Modified-Since answer 304 when the client's copy is current; If-Match and
  // If-Unmodified-Since answer 412 when their condition fails. Where a tag and a date are both
  // sent, the tag decides: the matching date alone would give 304, but the other tag gives 200.
  // If-Range falls back to the whole file when it doesn't hold, and it needs a strong tag, while
  // If-None-Match also accepts the weak form.
  const Case cases[] = {
      {"etag matches", {{bhttp::field::if_none_match, etag}}, 304, ""},
      {"weak form of the tag matches", {{bhttp::field::if_none_match, weak}}, 304, ""},
      {"tag in a list", {{bhttp::field::if_none_match, "\"x\", " + etag}}, 304, ""},
      {"any tag", {{bhttp::field::if_none_match, "*"}}, 304, ""},
      {"other tag", {{bhttp::field::if_none_match, "\"other\""}}, 200, "0123456789"},
      {"same date", {{bhttp::field::if_modified_since, kStampText}}, 304, ""},
      {"later date", {{bhttp::field::if_modified_since, "Wed, 03 Jan 2024 00:00:00 GMT"}}, 304, ""},
      {"obsolete date form", {{bhttp::field::if_modified_since, "Tuesday, 02-Jan-24 03:04:05 GMT"}}, 304, ""},
      {"asctime date form", {{bhttp::field::if_modified_since, "Tue Jan  2 03:04:05 2024"}}, 304, ""},
      {"earlier date", {{bhttp::field::if_modified_since, earlier}}, 200, "0123456789"},
      {"unreadable date", {{bhttp::field::if_modified_since, "yesterday"}}, 200, "0123456789"},
      {"tag outranks date",
       {{bhttp::field::if_none_match, "\"other\""}, {bhttp::field::if_modified_since, kStampText}},
       200,
       "0123456789"},
      {"if-match fails", {{bhttp::field::if_match, "\"other\""}}, 412, ""},
      {"if-match holds", {{bhttp::field::if_match, etag}}, 200, "0123456789"},
      {"if-unmodified-since fails", {{bhttp::field::if_unmodified_since, earlier}}, 412, ""},
      {"if-range tag holds", {{bhttp::field::range, "bytes=0-1"}, {bhttp::field::if_range, etag}}, 206, "01"},
      {"if-range tag is stale",
       {{bhttp::field::range, "bytes=0-1"}, {bhttp::field::if_range, "\"old\""}},
       200,
       "0123456789"},
      {"if-range weak tag never holds",
       {{bhttp::field::range, "bytes=0-1"}, {bhttp::field::if_range, weak}},
       200,
       "0123456789"},
      {"if-range date holds", {{bhttp::field::range, "bytes=0-1"}, {bhttp::field::if_range, kStampText}}, 206, "01"},
      {"if-range date is stale",
       {{bhttp::field::range, "bytes=0-1"}, {bhttp::field::if_range, earlier}},
       200,
       "0123456789"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Get("data.bin", c.headers);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
    // A 304 repeats the tag so the client can keep using it, but has no content and so no
    // Content-Type.
    if (c.status == 304) {
      EXPECT_EQ(r.kind, Served::kEmpty);
      EXPECT_EQ(r.Header("ETag"), etag);
      EXPECT_EQ(r.Header("Content-Type"), "");
    }
  }

  // A changed file gets a new tag, so the old one no longer answers 304.
  Write(root_ / "data.bin", "changed!!!");
  // The new content is also ten bytes long, so a tag made from the length alone would fail here.
  EXPECT_EQ(Get("data.bin", {{bhttp::field::if_none_match, etag}}).status, 200u);
}

TEST_F(StaticFiles, NothingOutsideTheRootIsReached) {
  // Many entries name files that exist inside root, such as sub%2finner.txt, ./data.bin and
  // inlink. They are refused for their form: encoded separators, backslashes, empty or dot
  // segments and symbolic links are not resolved even where the result would stay inside. Broken
  // escapes, an encoded NUL, a slash after a file name and plain folders get the same 404, so the
  // answer doesn't tell a client why.
  const char* attempts[] = {
      "../outside/secret.txt",
      "sub/../../outside/secret.txt",
      "%2e%2e/outside/secret.txt",
      ".%2e/outside/secret.txt",
      "%2E%2E%2Foutside%2Fsecret.txt",
      "sub/..%2f..%2foutside/secret.txt",
      "sub%2finner.txt",
      "..\\outside\\secret.txt",
      "sub\\inner.txt",
      "%5c..%5coutside%5csecret.txt",
      "/etc/passwd",
      "//etc/passwd",
      "sub//inner.txt",
      "./data.bin",
      "sub/./inner.txt",
      "link",
      "linkdir/secret.txt",
      "linkdir/",
      "inlink",
      "sub/up/outside/secret.txt",
      "data.bin%00.png",
      "data.bin%00",
      "C:/outside/secret.txt",
      "C:%5csecret.txt",
      "%zz",
      "data.bin%2",
      "data.bin%",
      "missing.txt",
      "data.bin/",
      "sub",
      "sub/",
      "",
  };
  for (const char* rel : attempts) {
    SCOPED_TRACE(rel);
    // Runs with listing on as well, because that opens a second path through ServeFile, which
    // linkdir/ must not pass either.
    for (bool listing : {false, true}) {
      auto r = Get(rel, {}, listing);
      // With listing on, these three name real folders and get a listing or a redirect, which
      // DirectoryListing checks.
      if (listing && (std::string_view(rel) == "sub" || std::string_view(rel) == "sub/" || *rel == 0)) continue;
      EXPECT_EQ(r.status, 404u);
      EXPECT_EQ(r.body.find("SECRET"), std::string::npos);
    }
  }
  // The same files through a root that does exist are served, so the refusals above are not accidents.
  EXPECT_EQ(Inspect(ServeFile(MakeRequest(bhttp::verb::get, "/x/secret.txt"), tmp_ / "outside", "secret.txt")).body,
            "SECRET");
  EXPECT_EQ(Get("sub/inner.txt").body, "inner");
  // %64 is "d": an escaped ordinary character is decoded and served, so escapes as such are not
  // what gets refused.
  EXPECT_EQ(Get("%64ata.bin").body, "0123456789");
}

TEST_F(StaticFiles, MissingRootAnswers404) {
  auto r = Inspect(ServeFile(MakeRequest(bhttp::verb::get, "/upload/"), tmp_ / "nope", "", StaticOptions{true}));
  EXPECT_EQ(r.status, 404u);
}

TEST_F(StaticFiles, DirectoryListing) {
  auto top = Get("", {}, true);
  EXPECT_EQ(top.status, 200u);
  EXPECT_EQ(top.Header("Content-Type"), "text/html; charset=utf-8");
  // A name is encoded twice in different ways: percent-encoded in the link and HTML-escaped in the
  // visible text. So <b>.txt has the link %3Cb%3E.txt and the text &lt;b&gt;.txt. Folders get a
  // trailing slash, which spares a redirect when the link is followed.
  for (const char* expected : {"<a href=\"data.bin\">data.bin</a>", "<a href=\"sub/\">sub/</a>",
                               "<a href=\"%E5%90%8D%E5%AD%97%20a.txt\">",
                               "<a href=\"%3Cb%3E.txt\">&lt;b&gt;.txt</a>", "<title>/upload/</title>"}) {
    SCOPED_TRACE(expected);
    EXPECT_NE(top.body.find(expected), std::string::npos) << top.body;
  }
  // Symbolic links are never served, so they are not listed.
  EXPECT_EQ(top.body.find("href=\"link"), std::string::npos);
  EXPECT_EQ(top.body.find("href=\"inlink"), std::string::npos);

  auto sub = Get("sub/", {}, true);
  EXPECT_EQ(sub.status, 200u);
  EXPECT_NE(sub.body.find("<a href=\"inner.txt\">"), std::string::npos);
  EXPECT_NE(sub.body.find("<a href=\"deeper/\">"), std::string::npos);
  EXPECT_EQ(sub.body.find("href=\"up/\""), std::string::npos);

  auto head = Get("sub/", {}, true, bhttp::verb::head);
  EXPECT_EQ(head.status, 200u);
  EXPECT_EQ(head.body, "");
  // Compares with the length of an earlier GET, so two listings of an unchanged folder must have
  // the same size.
  EXPECT_EQ(head.Header("Content-Length"), std::to_string(sub.body.size()));

  // Relative links in a listing need the trailing slash.
  auto req = MakeRequest(bhttp::verb::get, "/upload/sub?x=1");
  // From /upload/sub a browser would resolve "inner.txt" to /upload/inner.txt. The redirect
  // inserts the slash before the query and keeps ?x=1.
  auto moved = Inspect(ServeFile(req, root_, "sub", StaticOptions{true}));
  EXPECT_EQ(moved.status, 301u);
  EXPECT_EQ(moved.Header("Location"), "/upload/sub/?x=1");
  // rel is empty here just as in the listing of the top folder above; only the request target
  // lacks the slash, so the redirect must be decided from the target.
  auto bare = Inspect(ServeFile(MakeRequest(bhttp::verb::get, "/upload"), root_, "", StaticOptions{true}));
  EXPECT_EQ(bare.status, 301u);
  EXPECT_EQ(bare.Header("Location"), "/upload/");

  EXPECT_EQ(Get("", {}, false).status, 404u);
  EXPECT_EQ(Get("sub/", {}, false).status, 404u);
}

TEST_F(StaticFiles, ContextReplyCarriesTheAnswer) {
  auto req = MakeRequest(bhttp::verb::get, "/upload/data.bin", {{bhttp::field::range, "bytes=1-2"}});
  Context ctx(req);
  // This overload returns nothing to inspect; the answer is left in ctx, to be taken out once as a
  // message.
  ServeFile(ctx, root_, "data.bin");
  ASSERT_TRUE(ctx.HasReply());
  auto wire = WireOf(*ctx.TakeReply());
  EXPECT_TRUE(wire.starts_with("HTTP/1.1 206 Partial Content\r\n")) << wire;
  EXPECT_NE(wire.find("Content-Range: bytes 1-2/10\r\n"), std::string::npos) << wire;
  EXPECT_NE(wire.find("Content-Length: 2\r\n"), std::string::npos) << wire;
  // Bytes 1-2 of 0123456789 are "12", and they must follow the blank line directly with nothing
  // after them.
  EXPECT_TRUE(wire.ends_with("\r\n\r\n12")) << wire;
}

TEST(HttpDate, FormatsAndParsesTheFixedForm) {
  EXPECT_EQ(HttpDate(kStamp), kStampText);
  // A default time_point is the clock's epoch, the start of 1970 in UTC.
  EXPECT_EQ(HttpDate(std::chrono::system_clock::time_point{}), "Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(ParseHttpDate(kStampText), kStamp);
  // Day 32 and hour 25 have the right shape but lie out of range, and trailing text spoils an
  // otherwise valid date. With a clock that counts nanoseconds in 64 bits, the years run from
  // about 1677 to 2262, so 1600 and 9184 must be refused before the conversion can overflow.
  for (const char* bad : {"", "Tue, 32 Jan 2024 03:04:05 GMT", "Tue, 02 Jan 2024 25:04:05 GMT",
                          "Tue, 02 Jan 2024 03:04:05 GMT trailing", "2024-01-02T03:04:05Z",
                          // Beyond what the clock holds: once an overflow, now no date.
                          "Sun, 06 Nov 9184 08:49:37 GMT", "Sun, 06 Nov 1600 08:49:37 GMT"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseHttpDate(bad).has_value());
  }
}

}  // namespace
}  // namespace grade::http
