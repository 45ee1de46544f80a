/*
 * Builds workbook downloads and inspects status, headers and body. XlsDownload turns a request,
 * the bytes and a title into a response, and ResponseXls puts the same kind of reply into a
 * Context. Ranges and conditional requests are answered from an ETag that depends on the content,
 * so the tests fetch that tag first and then send it back with the same or with changed bytes.
 */
#include "http/download.hpp"

#include <gtest/gtest.h>

#include <string>

#include "http/context.hpp"
#include "static_support.hpp"

namespace grade::http {
namespace {

// 18 bytes in all; the range checks depend on "PK" at the start and on the size being below 999.
const std::string kBytes = std::string("PK\x03\x04", 4) + "workbook bytes";

TEST(ResponseXls, SendsTheWorkbookAsANamedDownload) {
  auto r = Inspect(XlsDownload(MakeRequest(bhttp::verb::get, "/x"), kBytes, "选手导入"));
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.Header("Content-Disposition"), "attachment; filename=\"选手导入.xlsx\"");
  EXPECT_EQ(r.Header("Content-Type"), "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
  EXPECT_EQ(r.Header("Content-Length"), std::to_string(kBytes.size()));
  EXPECT_EQ(r.Header("Accept-Ranges"), "bytes");
  EXPECT_TRUE(ParseHttpDate(r.Header("Last-Modified")).has_value());
  EXPECT_EQ(r.body, kBytes);

  // HEAD gives the headers of the download without its body, so Content-Length still states the
  // full size.
  auto head = Inspect(XlsDownload(MakeRequest(bhttp::verb::head, "/x"), kBytes, "评委数据"));
  EXPECT_EQ(head.status, 200u);
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(head.Header("Content-Length"), std::to_string(kBytes.size()));
  EXPECT_EQ(head.Header("Content-Disposition"), "attachment; filename=\"评委数据.xlsx\"");
}

TEST(ResponseXls, RangesAndValidatorsFollowTheContent) {
  const std::string etag = Inspect(XlsDownload(MakeRequest(bhttp::verb::get, "/x"), kBytes, "t")).Header("ETag");
  // With an empty tag the conditional requests below would test nothing.
  ASSERT_FALSE(etag.empty());

  // Both ends of a range are included, so 0-1 is two bytes.
  auto part = Inspect(XlsDownload(MakeRequest(bhttp::verb::get, "/x", {{bhttp::field::range, "bytes=0-1"}}), kBytes, "t"));
  EXPECT_EQ(part.status, 206u);
  EXPECT_EQ(part.body, "PK");
  EXPECT_EQ(part.Header("Content-Range"), "bytes 0-1/" + std::to_string(kBytes.size()));
  EXPECT_EQ(part.Header("Content-Disposition"), "attachment; filename=\"t.xlsx\"");

  // The range starts past the last byte, index 17, and cannot be satisfied.
  auto past = Inspect(XlsDownload(MakeRequest(bhttp::verb::get, "/x", {{bhttp::field::range, "bytes=999-"}}), kBytes, "t"));
  EXPECT_EQ(past.status, 416u);

  auto same = Inspect(XlsDownload(MakeRequest(bhttp::verb::get, "/x", {{bhttp::field::if_none_match, etag}}), kBytes, "t"));
  EXPECT_EQ(same.status, 304u);
  EXPECT_EQ(same.body, "");

  // Another workbook is a different entity: no 304, and a resumed download starts over.
  auto other = Inspect(XlsDownload(MakeRequest(bhttp::verb::get, "/x", {{bhttp::field::if_none_match, etag}}),
                                   kBytes + "!", "t"));
  EXPECT_EQ(other.status, 200u);
  // If-Range carries the tag of the old bytes. Answering 206 would let the client join the start
  // of one workbook to the rest of another, so the range is ignored and the whole file is sent.
  auto resumed = Inspect(XlsDownload(
      MakeRequest(bhttp::verb::get, "/x", {{bhttp::field::range, "bytes=2-"}, {bhttp::field::if_range, etag}}),
      kBytes + "!", "t"));
  EXPECT_EQ(resumed.status, 200u);
  EXPECT_EQ(resumed.body, kBytes + "!");
}

TEST(ResponseXls, NameCannotBreakTheHeader) {
  // The quote, the backslash, CR and LF each become "_", hence the two in a row before Set-Cookie.
  // A line break kept in the name would start a header of its own.
  auto r = Inspect(XlsDownload(MakeRequest(bhttp::verb::get, "/x"), kBytes, "a\"b\\c\r\nSet-Cookie: x=1"));
  EXPECT_EQ(r.Header("Content-Disposition"), "attachment; filename=\"a_b_c__Set-Cookie: x=1.xlsx\"");
  EXPECT_EQ(r.Header("Set-Cookie"), "");
}

TEST(ResponseXls, ThroughTheContext) {
  auto req = MakeRequest(bhttp::verb::get, "/api/v1/manage/grade/gradeJudges/xlsxDemo");
  Context ctx(req);
  ResponseXls(ctx, kBytes, "评委数据");
  ASSERT_TRUE(ctx.HasReply());
  auto wire = WireOf(*ctx.TakeReply());
  EXPECT_TRUE(wire.starts_with("HTTP/1.1 200 OK\r\n")) << wire;
  EXPECT_NE(wire.find("Content-Disposition: attachment; filename=\"评委数据.xlsx\"\r\n"), std::string::npos);
  // The bytes follow the blank line directly and end the message, with nothing added.
  EXPECT_TRUE(wire.ends_with("\r\n\r\n" + kBytes));
}

}  // namespace
}  // namespace grade::http
