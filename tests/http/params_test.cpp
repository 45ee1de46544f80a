/*
 * Checks how request parameters are read and how replies are written, in a plain and an encrypted
 * mode. A test builds a request, wraps it in a Context, reads through GetParams, PostParams or the
 * map readers, then lets okReturn or wrongReturn store a reply in that same Context. ReplyOf takes
 * the reply out, serializes it and parses it again, so status, headers and body are judged as a
 * client would receive them. An encrypted "params" value replaces the plain query as the source
 * and also switches the reply to an encrypted text body.
 */
#include "http/params.hpp"

#include <gtest/gtest.h>

#include <boost/beast/http/parser.hpp>
#include <boost/json/parse.hpp>
#include <boost/url/encode.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>

#include <cmath>
#include <limits>

#include "host/settings.hpp"
#include "http/crypto.hpp"

namespace grade::http {
namespace {

// {"acid":12,"name":"A","on":true,"score":9.50} under the default shared key, computed with openssl enc.
constexpr const char* kEncryptedObject = "KyqWq2OiaAhPiSDNIk8WZ3n7wYkrrIFjtb0iguM6Y3Ia5XAKi5ijx+9oqCOFjosf";
// The envelope for a null data value and count 0; its member order and spacing matter, since the
// comparison is by text.
constexpr const char* kSuccess = R"({"code":0,"count":0,"msg":"success","data":null,"route":{"class":"","type":""}})";

// Uses ParamsKey(), so the parameter readers can decrypt the result. The AesEncrypt result is
// dereferenced unchecked, which makes a successful encryption a precondition.
std::string Encrypt(std::string_view plain) { return Base64Encode(*AesEncrypt(plain, ParamsKey())); }
// Escapes whatever isn't an unreserved character. Base64 text needs this in a query or form, where
// a bare "+" would be read as a space; here it travels as %2B.
std::string UrlEncode(std::string_view text) { return boost::urls::encode(text, boost::urls::unreserved_chars); }

Request MakeRequest(bhttp::verb verb, std::string target, std::string_view content_type = "",
                    std::string body = "") {
  // 11 is Beast's notation for HTTP/1.1.
  Request req{verb, target, 11};
  // An empty type leaves the header out altogether, which the JSON case without a content type
  // relies on.
  if (!content_type.empty()) req.set(bhttp::field::content_type, content_type);
  req.body() = std::move(body);
  // Must follow the body assignment, because it derives Content-Length from the body's size.
  req.prepare_payload();
  return req;
}

// The reply as a client reads it off the wire.
bhttp::response<bhttp::string_body> ReplyOf(Context& ctx) {
  auto gen = ctx.TakeReply();
  // EXPECT, not ASSERT, because ASSERT can't be used in a function that returns a value; the loop
  // below tests gen again for that reason.
  EXPECT_TRUE(gen);
  std::string wire;
  boost::system::error_code ec;
  while (gen && !gen->is_done() && !ec) {
    std::size_t n = 0;
    for (auto buffer : gen->prepare(ec)) {
      wire.append(static_cast<const char*>(buffer.data()), buffer.size());
      n += buffer.size();
    }
    // Tells the generator how much was copied. Without it the next prepare would offer the same
    // bytes again and the loop wouldn't end.
    gen->consume(n);
  }
  bhttp::response_parser<bhttp::string_body> parser;
  // Lets one put run on from the header into the body; otherwise the parser returns once the
  // header is complete.
  parser.eager(true);
  for (std::size_t used = 0; !parser.is_done() && used < wire.size() && !ec;) {
    const std::size_t n = parser.put(boost::asio::buffer(wire.data() + used, wire.size() - used), ec);
    // No progress without an error would otherwise loop forever; the is_done check below then
    // reports the incomplete reply.
    if (n == 0) break;
    used += n;
  }
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_TRUE(parser.is_done());
  return parser.release();
}

// Builds a body with one field. The delimiter is fixed to B, so the request's content type must
// say boundary=B.
std::string Multipart(std::string_view field, std::string_view value) {
  return "--B\r\nContent-Disposition: form-data; name=\"" + std::string(field) + "\"\r\n\r\n" +
         std::string(value) + "\r\n--B--\r\n";
}

TEST(Context, PathQueryAndFormParts) {
  auto req = MakeRequest(bhttp::verb::post, "/api/v1/x%20y?a=1+2&b=%2B&a=3&c&bad=%z", "multipart/form-data; boundary=B",
                         "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"n.txt\"\r\n\r\nhi\r\n"
                         "--B\r\nContent-Disposition: form-data; name=\"k\"\r\n\r\nv\r\n--B--\r\n");
  Context ctx(req);
  EXPECT_EQ(ctx.Path(), "/api/v1/x%20y");
  EXPECT_EQ(ctx.Query("a"), "1 2");  // the first value, "+" read as a space
  EXPECT_EQ(ctx.Query("b"), "+");
  EXPECT_EQ(ctx.Query("c"), "");
  // A broken escape makes the value read as empty and doesn't disturb the other parameters.
  EXPECT_EQ(ctx.Query("bad"), "");
  EXPECT_EQ(ctx.Query("k"), "");  // form fields are not query parameters
  EXPECT_EQ(ctx.Form("k"), "v");
  EXPECT_EQ(ctx.Form("a"), "");
  ASSERT_NE(ctx.File("f"), nullptr);
  EXPECT_EQ(ctx.File("f")->data, "hi");
  EXPECT_EQ(ctx.File("k"), nullptr);
}

TEST(Context, EmptyReply) {
  auto req = MakeRequest(bhttp::verb::get, "/x");
  Context ctx(req);
  EXPECT_FALSE(ctx.HasReply());
  ctx.ReplyEmpty(bhttp::status::internal_server_error);
  auto res = ReplyOf(ctx);
  EXPECT_EQ(res.result(), bhttp::status::internal_server_error);
  EXPECT_EQ(res.body(), "");
}

TEST(Params, PlainMode) {
  auto get = MakeRequest(bhttp::verb::get, "/x?acid=5");
  Context get_ctx(get);
  EXPECT_EQ(GetParams(get_ctx, "acid"), "5");
  EXPECT_EQ(GetParams(get_ctx, "name"), "");
  EXPECT_EQ(PostParams(get_ctx, "acid"), "5");  // plain mode reads the query, also for changes
  okReturn(get_ctx, nullptr, 0);
  auto res = ReplyOf(get_ctx);
  EXPECT_EQ(res.result(), bhttp::status::ok);
  EXPECT_EQ(res[bhttp::field::content_type], "application/json; charset=utf-8");
  EXPECT_EQ(res.body(), kSuccess);

  // A form field is no plain-mode source, with either form encoding.
  const std::pair<const char*, std::string> forms[] = {
      {"application/x-www-form-urlencoded", "acid=5"},
      {"multipart/form-data; boundary=B", Multipart("acid", "5")},
      {"application/json", R"({"acid":5})"},
  };
  // Each body carries acid=5 but only the query counts: without one the read gives "", and with
  // ?acid=7 it gives "7".
  for (const auto& [type, body] : forms) {
    SCOPED_TRACE(type);
    auto post = MakeRequest(bhttp::verb::post, "/x", type, body);
    Context ctx(post);
    EXPECT_EQ(PostParams(ctx, "acid"), "");
    auto with_query = MakeRequest(bhttp::verb::post, "/x?acid=7", type, body);
    Context query_ctx(with_query);
    EXPECT_EQ(PostParams(query_ctx, "acid"), "7");
    // An empty message is replaced by "error".
    wrongReturn(query_ctx, "", nullptr, -1);
    EXPECT_EQ(ReplyOf(query_ctx).body(),
              R"({"code":-1,"count":0,"msg":"error","data":null,"route":{"class":"","type":""}})");
  }
}

TEST(Params, EncryptedMode) {
  struct Case {
    const char* name;
    Request req;
    std::string (*read)(Context&, std::string_view);
  };
  const std::string encoded = UrlEncode(kEncryptedObject);
  // Each target also carries a plain acid=1 as a decoy, so reading "12" proves that the decrypted
  // object is the source.
  Case cases[] = {
      {"query, GetParams", MakeRequest(bhttp::verb::get, "/x?acid=1&params=" + encoded), GetParams},
      {"url-encoded form", MakeRequest(bhttp::verb::post, "/x?acid=1", "application/x-www-form-urlencoded",
                                       "params=" + encoded),
       PostParams},
      {"multipart form", MakeRequest(bhttp::verb::post, "/x?acid=1", "multipart/form-data; boundary=B",
                                     Multipart("params", kEncryptedObject)),
       PostParams},
      {"JSON body", MakeRequest(bhttp::verb::post, "/x?acid=1", "application/json",
                                std::string(R"({"params":")") + kEncryptedObject + R"("})"),
       PostParams},
      {"JSON body without content type", MakeRequest(bhttp::verb::post, "/x?acid=1", "",
                                                     std::string(R"( {"other":[1], "params":")") +
                                                         kEncryptedObject + R"("} )"),
       PostParams},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Context ctx(c.req);
    EXPECT_EQ(c.read(ctx, "acid"), "12");
    EXPECT_EQ(c.read(ctx, "name"), "A");
    EXPECT_EQ(c.read(ctx, "on"), "true");
    EXPECT_EQ(c.read(ctx, "score"), "9.5");
    // The last case has "other" in the outer JSON body, yet it reads empty: only members of the
    // decrypted object are parameters.
    EXPECT_EQ(c.read(ctx, "other"), "");
    okReturn(ctx, boost::json::object{{"tag", "<&>"}}, 1);
    auto res = ReplyOf(ctx);
    EXPECT_EQ(res.result(), bhttp::status::ok);
    EXPECT_EQ(res[bhttp::field::content_type], "text/plain; charset=utf-8");
    // The body has to be decrypted before the envelope can be compared, and the text/plain type
    // goes with that form.
    auto plain = AesDecrypt(res.body(), "");
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, R"({"code":0,"count":1,"msg":"success","data":{"tag":"\u003c\u0026\u003e"},)"
                      R"("route":{"class":"","type":""}})");
  }
}

TEST(Params, EncryptedQueryIsIgnoredByPostParamsButEncryptsTheReply) {
  auto req = MakeRequest(bhttp::verb::post, "/x?acid=3&params=" + UrlEncode(kEncryptedObject));
  Context ctx(req);
  // PostParams doesn't look for "params" in the query, so it stays with the plain value 3, while
  // GetParams decrypts the same query and finds 12.
  EXPECT_EQ(PostParams(ctx, "acid"), "3");
  EXPECT_EQ(GetParams(ctx, "acid"), "12");
  wrongReturn(ctx, "活动id不能为空", nullptr, -1);
  auto res = ReplyOf(ctx);
  EXPECT_EQ(res[bhttp::field::content_type], "text/plain; charset=utf-8");
  EXPECT_EQ(AesDecrypt(res.body(), "").value(),
            R"({"code":-1,"count":0,"msg":"活动id不能为空","data":null,"route":{"class":"","type":""}})");
}

TEST(Params, DecryptedButNotAnObjectReadsEmpty) {
  for (const char* plain : {"[1,2]", "\"acid\"", "not json", "{\"acid\":1} trailing"}) {
    SCOPED_TRACE(plain);
    auto req = MakeRequest(bhttp::verb::get, "/x?acid=5&params=" + UrlEncode(Encrypt(plain)));
    Context ctx(req);
    // Once decryption succeeds there is no way back to the plain source: acid=5 is in the query,
    // but the result is "". Unlike a failed decryption, this doesn't throw.
    EXPECT_EQ(GetParams(ctx, "acid"), "");
  }
}

TEST(Params, UndecryptableParamsThrow) {
  auto bad_query = MakeRequest(bhttp::verb::get, "/x?params=abc");
  Context query_ctx(bad_query);
  EXPECT_THROW(GetParams(query_ctx, "acid"), UndecryptableParams);

  // %21%21%21%21 decodes to "!!!!", which lies outside the Base64 alphabet.
  auto bad_form = MakeRequest(bhttp::verb::post, "/x", "application/x-www-form-urlencoded", "params=%21%21%21%21");
  Context form_ctx(bad_form);
  EXPECT_THROW(PostParams(form_ctx, "acid"), UndecryptableParams);
  EXPECT_THROW(PostParamsMap(form_ctx, "where"), UndecryptableParams);

  // No encrypted params at all: the map reader has no plain source and fails the same way.
  auto plain = MakeRequest(bhttp::verb::post, "/x?where=1", "application/json", R"({"where":{"a":1}})");
  Context plain_ctx(plain);
  EXPECT_THROW(PostParamsMap(plain_ctx, "where"), UndecryptableParams);
}

TEST(Params, PostParamsMap) {
  const std::string object = R"({"where":{"grade_id":"3","score":9.5,"tags":[1]},"acid":1})";
  auto req = MakeRequest(bhttp::verb::post, "/x", "application/x-www-form-urlencoded",
                         "params=" + UrlEncode(Encrypt(object)));
  Context ctx(req);
  auto where = PostParamsMap(ctx, "where");
  ASSERT_EQ(where.size(), 3u);
  // Values keep their JSON kinds here, unlike the text readers: "3" stays a string, 9.5 a number
  // and [1] an array.
  EXPECT_EQ(where.at("grade_id"), boost::json::value("3"));
  EXPECT_EQ(where.at("score"), boost::json::value(9.5));
  EXPECT_EQ(where.at("tags"), boost::json::value(boost::json::array{1}));
  EXPECT_TRUE(PostParamsMap(ctx, "acid").empty());     // not an object
  EXPECT_TRUE(PostParamsMap(ctx, "missing").empty());
}

TEST(Params, PostParamToMap) {
  auto req = MakeRequest(bhttp::verb::post, "/x?acid=5&title=T&sort=");
  Context ctx(req);
  // A bare name is required, while ",0" after the name permits an empty value; a further part such
  // as ",extra" changes nothing here. The absent img still gets an entry, with "" as its value.
  auto ok = PostParamToMap(ctx, {"acid", "img,0", "title,1", "sort,0,extra"});
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, (std::map<std::string, std::string>{{"acid", "5"}, {"img", ""}, {"title", "T"}, {"sort", ""}}));

  // Reading stops at the first required name without a value, so the error names img and not
  // never_read.
  auto missing = PostParamToMap(ctx, {"acid", "img", "never_read"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "img不能为空");

  // For a required name, present but empty counts the same as absent.
  auto empty_req = MakeRequest(bhttp::verb::post, "/x?acid=");
  Context empty_ctx(empty_req);
  auto empty = PostParamToMap(empty_ctx, {"acid", "img,0"});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "acid不能为空");
}

TEST(Params, ReplyWriters) {
  auto req = MakeRequest(bhttp::verb::get, "/x");
  Context ctx(req);
  wrongReturn(ctx, "", boost::json::array{1}, -2);
  EXPECT_EQ(ReplyOf(ctx).body(), R"({"code":-2,"count":0,"msg":"error","data":[1],"route":{"class":"","type":""}})");
  // The same Context takes a second reply after the first was taken out. Infinity has no JSON
  // form, so the fallback envelope goes out, still with status 200 and count 7.
  okReturn(ctx, boost::json::object{{"total", std::numeric_limits<double>::infinity()}}, 7);
  auto res = ReplyOf(ctx);
  EXPECT_EQ(res.result(), bhttp::status::ok);
  EXPECT_EQ(res.body(),
            R"({"code":-1,"count":7,"msg":"序列化数据失败","data":null,"route":{"class":"","type":""}})");
}

}  // namespace
}  // namespace grade::http
