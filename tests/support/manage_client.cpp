/*
 * Calls the management routes in plain or encrypted mode and returns the reply's JSON envelope in
 * the same form for both. In encrypted mode the parameters become a JSON object, are enciphered
 * and Base64-coded into a single "params" value, and the reply takes the way back before Envelope
 * parses it. The crypto helpers signal failure with an empty string, which Envelope then rejects
 * as no JSON. Code, Msg and DataText pick values out of the result.
 */
#include "support/manage_client.hpp"

#include <openssl/evp.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <memory>
#include <stdexcept>

namespace grade::test {

namespace json = boost::json;

namespace {

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// AES-128-CBC in either direction. The first 16 bytes of kParamsKey serve as both key and IV, so
// it must be at least that long. Any failure, such as wrong padding when decrypting, gives an
// empty string.
std::string Crypt(const std::string& in, bool encrypt) {
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  const auto* key = reinterpret_cast<const unsigned char*>(kParamsKey);
  if (EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key, key, encrypt ? 1 : 0) != 1) return {};
  // Padding adds 1 to 16 bytes: 5 bytes of input become 16, and 16 become 32. The spare room
  // covers that, and the resize below trims the rest.
  std::string out(in.size() + 32, '\0');
  int n = 0, tail = 0;
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  if (EVP_CipherUpdate(ctx.get(), dst, &n, reinterpret_cast<const unsigned char*>(in.data()),
                       static_cast<int>(in.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), dst + n, &tail) != 1)
    return {};
  out.resize(static_cast<std::size_t>(n + tail));
  return out;
}

std::string Base64(const std::string& bytes) {
  // Four characters for every three bytes begun, plus the terminating zero EVP_EncodeBlock writes:
  // 16 bytes need 24 + 1, and the resize drops the zero.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string Unbase64(const std::string& text) {
  std::string out(3 * (text.size() / 4) + 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return {};
  std::size_t size = static_cast<std::size_t>(n);
  // EVP_DecodeBlock counts padding as decoded zero bytes: 24 characters ending in "==" give 18, of
  // which 16 are data.
  for (auto it = text.rbegin(); it != text.rend() && *it == '='; ++it) --size;
  out.resize(size);
  return out;
}

// Parses text, the readable form of the body, while reply serves only the error message. The HTTP
// status is not judged: an error status with a proper envelope is returned like any other.
json::object Envelope(const HttpReply& reply, const std::string& text) {
  json::error_code ec;
  json::value doc = json::parse(text, ec);
  if (ec || !doc.is_object() || !doc.get_object().contains("code"))
    throw std::runtime_error("not a reply envelope: status " + std::to_string(reply.status) + " body " +
                             reply.body.substr(0, 300));
  return std::move(doc.get_object());
}

}  // namespace

std::string EncryptParams(const std::string& plain) { return Base64(Crypt(plain, true)); }

std::string DecryptReply(const std::string& base64) { return Crypt(Unbase64(base64), false); }

// Names and values go in unescaped, so they must hold no quotes or line breaks, and no content may
// contain the boundary. An empty file_field leaves the file part out.
Multipart MultipartBody(const Params& fields, const std::string& file_field, const std::string& file_name,
                        const std::string& file_bytes) {
  const std::string boundary = "----grade-test-boundary-7MA4YWxkTrZu0gW";
  Multipart out;
  out.content_type = "multipart/form-data; boundary=" + boundary;
  for (const auto& [name, value] : fields)
    out.body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
  if (!file_field.empty()) {
    out.body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + file_field + "\"; filename=\"" +
                file_name + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + file_bytes + "\r\n";
  }
  out.body += "--" + boundary + "--\r\n";
  return out;
}

json::object Call(unsigned short port, Mode mode, const std::string& route, const Params& params) {
  if (mode == Mode::kPlain) {
    auto reply = Manage(port, route, params);
    return Envelope(reply, reply.body);
  }
  json::object members;
  // A repeated name keeps its last value here, whereas plain mode sends every pair.
  for (const auto& [name, value] : params) members[name] = value;
  const std::string cipher = EncryptParams(json::serialize(members));
  const std::string body = Query({{"params", cipher}});
  // The same encoded parameters go into both the URL and the form body.
  auto reply = HttpRequest(port, "POST", "/api/v1/manage/grade/" + route + "?" + body, body,
                           {{"Content-Type", "application/x-www-form-urlencoded"}});
  // Tests the start only, so a charset may follow. An answer of another type is reported as it
  // came, since decrypting it would hide its text.
  if (reply.Header("content-type").rfind("text/plain", 0) != 0)
    throw std::runtime_error("encrypted call answered " + reply.Header("content-type") + ": " + reply.body);
  return Envelope(reply, DecryptReply(reply.body));
}

json::object CallUpload(unsigned short port, Mode mode, const std::string& route, const Params& query,
                        const std::string& file_name, const std::string& bytes, const std::string& file_field) {
  auto form = MultipartBody({}, file_field, file_name, bytes);
  std::string url_query = Query(query);
  // Encryption covers the parameters and the reply; the file itself travels as it is in both
  // modes.
  if (mode == Mode::kEncrypted) {
    json::object members;
    for (const auto& [name, value] : query) members[name] = value;
    url_query = Query({{"params", EncryptParams(json::serialize(members))}});
  }
  auto reply = HttpRequest(port, "POST", "/api/v1/manage/grade/" + route + "?" + url_query, form.body,
                           {{"Content-Type", form.content_type}}, std::chrono::seconds(60));
  return Envelope(reply, mode == Mode::kEncrypted ? DecryptReply(reply.body) : reply.body);
}

// Takes any JSON number that is exactly an integer and throws on other values, including a number
// in quotes.
std::int64_t Code(const json::object& reply) { return reply.at("code").to_number<std::int64_t>(); }

std::string Msg(const json::object& reply) { return std::string(reply.at("msg").as_string()); }

// A string comes without its quotes and null as "", while other values keep their JSON form: the
// number 12 gives "12".
std::string Text(const json::value& value) {
  if (value.is_string()) return std::string(value.get_string());
  if (value.is_null()) return {};
  return json::serialize(value);
}

// A missing key, a null and data that is no object all give "", but a reply without "data" throws.
std::string DataText(const json::object& reply, const std::string& key) {
  const auto& data = reply.at("data");
  if (!data.is_object()) return {};
  const auto* member = data.get_object().if_contains(key);
  return member ? Text(*member) : std::string();
}

}  // namespace grade::test
