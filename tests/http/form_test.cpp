/*
 * Exercises the parsing of URL-encoded and multipart form bodies. PostRequest wraps a body and its
 * content type into a request, and ParseForm sorts the parts into fields and files, in the order
 * they were sent. The two formats treat errors differently: a broken URL-encoded pair is skipped
 * alone, while a broken multipart body yields nothing at all. The later tests cut, damage and
 * enlarge a body to check that rule and the bounds.
 */
#include "http/form.hpp"

#include <gtest/gtest.h>

#include <random>

namespace grade::http {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// An empty content type leaves the header out altogether, which is a different case from an
// unknown type.
Request PostRequest(std::string_view content_type, std::string body) {
  Request req{bhttp::verb::post, "/api/v1/manage/grade/upload/img", 11};
  if (!content_type.empty()) req.set(bhttp::field::content_type, content_type);
  req.body() = std::move(body);
  req.prepare_payload();
  return req;
}

// A browser-like body: a field, a file whose bytes contain near-misses of the delimiter, a nameless part
// (dropped), a file input left empty (a field) and a field after the file.
const std::string kFileBytes = std::string("\x89PNG\r\n\0\x01", 8) + "\r\n--" + "\r\n------WebKitFormBoundaryABCx" +
                               "\r\n------WebKitFormBoundaryAB\r\n" + "tail\r\n";
// Built from kFileBytes, so it has to stay below it: within a file such objects are initialised in
// order. The header name in lower case and the spaces after one delimiter are deliberate, as both
// have to be accepted.
const std::string kBody =
    "------WebKitFormBoundaryABC\r\n"
    "Content-Disposition: form-data; name=\"acid\"\r\n"
    "\r\n"
    "5\r\n"
    "------WebKitFormBoundaryABC\r\n"
    "content-disposition: form-data; name=\"img\"; filename=\"照片; \\\"a\\\".JPG\"\r\n"
    "Content-Type: image/jpeg\r\n"
    "\r\n" +
    kFileBytes +
    "\r\n"
    "------WebKitFormBoundaryABC\r\n"
    "Content-Disposition: form-data\r\n"
    "\r\n"
    "nobody\r\n"
    "------WebKitFormBoundaryABC\r\n"
    "Content-Disposition: form-data; name=\"file\"; filename=\"\"\r\n"
    "Content-Type: application/octet-stream\r\n"
    "\r\n"
    "\r\n"
    "------WebKitFormBoundaryABC  \r\n"
    "Content-Disposition: form-data; name=\"params\"\r\n"
    "\r\n"
    "a b\r\nc\r\n"
    "------WebKitFormBoundaryABC--\r\n";
// The boundary itself starts with four dashes; the delimiter lines in the body have six, because
// the format puts two in front.
constexpr const char* kType = "multipart/form-data; boundary=----WebKitFormBoundaryABC";

TEST(ParseUrlEncoded, DecodesPairsAndSkipsBrokenOnes) {
  // Repeated names are all kept, in order. A bad escape drops its pair whether it is in the name
  // or the value, and an empty piece between two & gives nothing. "flag" has an empty value, "=v"
  // an empty name, and "k=a=b" is split at the first equals sign.
  EXPECT_EQ(ParseUrlEncoded("a=1&b=x+y%2Bz&c=%E4%B8%AD&a=2&bad=%zz&&flag&=v&k=a=b&%zz=1"),
            (Pairs{{"a", "1"}, {"b", "x y+z"}, {"c", "中"}, {"a", "2"}, {"flag", ""}, {"", "v"}, {"k", "a=b"}}));
  EXPECT_TRUE(ParseUrlEncoded("").empty());
}

TEST(ParseForm, UrlEncodedBody) {
  // The media type is compared without regard to case, and parameters after it do not matter.
  auto form = ParseForm(PostRequest("Application/X-WWW-Form-Urlencoded; charset=UTF-8", "acid=5&name=A+B"));
  EXPECT_EQ(form.fields, (Pairs{{"acid", "5"}, {"name", "A B"}}));
  // Without a known content type the body is not guessed at, even if it looks like a form.
  EXPECT_TRUE(ParseForm(PostRequest("", "acid=5")).fields.empty());
  EXPECT_TRUE(ParseForm(PostRequest("application/json", "acid=5")).fields.empty());
}

TEST(ParseForm, MultipartFieldsAndFiles) {
  auto form = ParseForm(PostRequest(kType, kBody));
  // The file input left empty shows up as a field with an empty value, and the line break inside
  // "params" survives. Only the break right before a delimiter belongs to the delimiter.
  EXPECT_EQ(form.fields, (Pairs{{"acid", "5"}, {"file", ""}, {"params", "a b\r\nc"}}));
  ASSERT_EQ(form.files.size(), 1u);
  EXPECT_EQ(form.files[0].field, "img");
  // The escaped quotes are unescaped, and the semicolon within the quotes does not end the
  // parameter.
  EXPECT_EQ(form.files[0].filename, "照片; \"a\".JPG");
  EXPECT_EQ(form.files[0].content_type, "image/jpeg");
  // The near-misses in the data must not end the part, and its own final line break has to be
  // kept.
  EXPECT_EQ(form.files[0].data, kFileBytes);
}

TEST(ParseForm, MultipartQuotedBoundaryBareLineFeedsPreambleAndEpilogue) {
  // Lines end in a bare \n throughout. The text before the first delimiter and after the last one
  // is ignored, and the quoted boundary contains a space and a colon.
  const std::string body =
      "preamble line\n"
      "--a b:c\n"
      "Content-Disposition: form-data; name=\"x\"\n"
      "\n"
      "1\n"
      "--a b:c\n"
      "Content-Disposition: form-data; name=\"f\"; filename=\"C:\\dir\\n.xlsx\"\n"
      "\n"
      "bytes\n"
      "--a b:c--\n"
      "epilogue";
  auto form = ParseForm(PostRequest("multipart/form-data; boundary=\"a b:c\"", body));
  EXPECT_EQ(form.fields, (Pairs{{"x", "1"}}));
  ASSERT_EQ(form.files.size(), 1u);
  EXPECT_EQ(form.files[0].filename, "C:\\dir\\n.xlsx");  // backslashes of a Windows path survive
  // A part without its own content type is reported with an empty one; no default is filled in.
  EXPECT_EQ(form.files[0].content_type, "");
  EXPECT_EQ(form.files[0].data, "bytes");
}

TEST(ParseForm, MalformedMultipartGivesNothing) {
  struct Case {
    const char* name;
    std::string type;
    std::string body;
  };
  // A sound first part. Most rows add it, so a parser that kept what it had read before the error
  // would return "x" and fail.
  const std::string head = "--b\r\nContent-Disposition: form-data; name=\"x\"\r\n\r\n1\r\n";
  const Case cases[] = {
      {"no boundary parameter", "multipart/form-data", head + "--b--\r\n"},
      {"empty boundary", "multipart/form-data; boundary=", head + "--b--\r\n"},
      {"no final delimiter", "multipart/form-data; boundary=b", head},
      {"final delimiter missing its dashes", "multipart/form-data; boundary=b", head + "--b"},
      {"boundary never appears", "multipart/form-data; boundary=zz", head + "--b--\r\n"},
      {"header line without colon", "multipart/form-data; boundary=b",
       "--b\r\nContent-Disposition form-data\r\n\r\n1\r\n--b--\r\n"},
      {"body ends inside the headers", "multipart/form-data; boundary=b", "--b\r\nContent-Disposition: form"},
      {"boundary not at a line start", "multipart/form-data; boundary=b", "x--b\r\n\r\n1\r\n--b--"},
      {"empty body", "multipart/form-data; boundary=b", ""},
      {"unterminated quoted boundary", "multipart/form-data; boundary=\"b", head + "--b--\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto form = ParseForm(PostRequest(c.type, c.body));
    EXPECT_TRUE(form.fields.empty());
    EXPECT_TRUE(form.files.empty());
  }
}

TEST(ParseForm, EveryTruncationIsRejectedWhole) {
  // Cut anywhere before the closing delimiter, the body yields nothing rather than part of the form.
  const std::size_t closing = kBody.rfind("--\r\n");
  // closing is the position of the two dashes that end the last delimiter. The longest cut tried
  // still has the boundary but not the dashes.
  for (std::size_t n = 0; n < closing; ++n) {
    auto form = ParseForm(PostRequest(kType, kBody.substr(0, n)));
    ASSERT_TRUE(form.fields.empty() && form.files.empty()) << "cut at " << n;
  }
  // With the two dashes the form is complete; the line break after them is not required.
  EXPECT_EQ(ParseForm(PostRequest(kType, kBody.substr(0, closing + 2))).files.size(), 1u);
}

TEST(ParseForm, DamagedBodiesNeverCrash) {
  // Bytes that matter to the parser, dropped into random places; whatever comes out must stay in bounds.
  const std::string_view specials = "\r\n-\";:=\\ aB";
  // A fixed seed makes the same damage in each run, so the round number in a failure can be
  // reproduced.
  std::mt19937 random(20240601);
  for (int round = 0; round < 3000; ++round) {
    std::string body = kBody;
    const int edits = 1 + round % 4;
    for (int e = 0; e < edits; ++e) {
      // At most four edits of up to 8 bytes remove 32 bytes, far fewer than the body has, so the
      // size used as divisor cannot become zero.
      const std::size_t at = random() % body.size();
      // About one edit in three deletes 1 to 8 bytes, which shifts all that follows; erase stops
      // at the end by itself.
      if (random() % 3 == 0) body.erase(at, 1 + random() % 8);
      else body[at] = specials[random() % specials.size()];
    }
    auto form = ParseForm(PostRequest(kType, body));
    std::size_t total = 0;
    for (const auto& [name, value] : form.fields) total += name.size() + value.size();
    for (const auto& file : form.files) total += file.data.size();
    // Parsing only takes pieces out of the body. A total above its size would mean that bytes were
    // counted twice or read from outside.
    ASSERT_LE(total, body.size()) << "round " << round;
  }
}

TEST(ParseForm, LargeFilePart) {
  // 64 MiB.
  constexpr std::size_t kSize = 64u << 20;
  std::string body =
      "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"big.bin\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\n";
  const std::size_t start = body.size();
  body.resize(start + kSize);
  // The step of 7 modulo 8 walks through the eight characters backwards. The data is full of
  // characters from the delimiter but never contains the delimiter itself.
  for (std::size_t i = 0; i < kSize; ++i) body[start + i] = static_cast<char>("\r\n-XyZab"[(i * 7) % 8]);
  body += "\r\n--XyZ\r\nContent-Disposition: form-data; name=\"acid\"\r\n\r\n9\r\n--XyZ--\r\n";
  auto form = ParseForm(PostRequest("multipart/form-data; boundary=XyZ", std::move(body)));
  ASSERT_EQ(form.files.size(), 1u);
  // The size has to be right before the last byte is read below.
  ASSERT_EQ(form.files[0].data.size(), kSize);
  EXPECT_EQ(form.files[0].data[0], '\r');
  // (kSize - 1) * 7 % 8 is 1, so the data ends in \n, directly before the \r\n of the delimiter.
  // Just that one line break may be taken off.
  EXPECT_EQ(form.files[0].data[kSize - 1], "\r\n-XyZab"[((kSize - 1) * 7) % 8]);
  EXPECT_EQ(form.fields, (Pairs{{"acid", "9"}}));
}

}  // namespace
}  // namespace grade::http
