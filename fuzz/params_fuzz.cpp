// The encrypted request mode: Base64 and AES-128-CBC decoding of "params" from the URL query, a form body
// and a JSON body, and the readers above them. A cipher text that does not decode is an exception of its
// own type (answered 500 at the request boundary); nothing else may escape, and encrypting then decrypting
// gives back the plain text.
#include <boost/url/encode.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/settings.hpp"
#include "http/context.hpp"
#include "http/crypto.hpp"
#include "http/params.hpp"

namespace {

using grade::http::Request;
namespace bhttp = grade::http::bhttp;

std::string Encoded(std::string_view text) { return boost::urls::encode(text, boost::urls::unreserved_chars); }

template <class Read>
void Guarded(Read read) {
  try {
    read();
  } catch (const grade::http::UndecryptableParams&) {
  }
}

void ReadAll(Request& req) {
  grade::http::Context ctx(req);
  Guarded([&] { (void)grade::http::GetParams(ctx, "id"); });
  Guarded([&] { (void)grade::http::PostParams(ctx, "id"); });
  Guarded([&] { (void)grade::http::PostParamsMap(ctx, "where"); });
  Guarded([&] { (void)grade::http::PostParamToMap(ctx, {"id", "name,0"}); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  (void)grade::http::Base64Decode(input);
  (void)grade::http::AesDecrypt(input, "");
  (void)grade::http::AesDecrypt(input, input.substr(0, 16));

  auto cipher = grade::http::AesEncrypt(input, grade::ParamsKey());
  if (!cipher) std::abort();
  auto plain = grade::http::AesDecrypt(grade::http::Base64Encode(*cipher), "");
  if (!plain || *plain != input) std::abort();

  Request query{bhttp::verb::get, "/api?params=" + Encoded(input) + "&id=1", 11};
  ReadAll(query);

  Request form{bhttp::verb::post, "/api", 11};
  form.set(bhttp::field::content_type, "application/x-www-form-urlencoded");
  form.body() = "params=" + Encoded(input);
  form.prepare_payload();
  ReadAll(form);

  Request json{bhttp::verb::post, "/api", 11};
  json.set(bhttp::field::content_type, "application/json");
  json.body() = std::string(input);
  json.prepare_payload();
  ReadAll(json);

  // A decryptable body whose plain text is the input: the JSON readers behind the cipher.
  Request inner{bhttp::verb::post, "/api", 11};
  inner.set(bhttp::field::content_type, "application/x-www-form-urlencoded");
  inner.body() = "params=" + Encoded(grade::http::Base64Encode(*cipher));
  inner.prepare_payload();
  ReadAll(inner);
  return 0;
}
