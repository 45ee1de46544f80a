/*
 * Reads request parameters in plain or encrypted mode and writes the JSON replies. An encrypted
 * request carries one value, "params", whose decrypted text is a JSON object, and the readers pick
 * members out of it by key. Replies mirror the request: Reply looks for "params" again and
 * encrypts the serialized response when it is present. A value that cannot be decrypted leaves the
 * readers as an UndecryptableParams exception, not as an empty result.
 */
#include "http/params.hpp"

#include <boost/json/parse.hpp>

#include "host/json_text.hpp"
#include "host/settings.hpp"
#include "http/crypto.hpp"
#include "http/response.hpp"

namespace grade::http {
namespace {

// The member "params" of a body that is a JSON object, as text; empty for any other body.
std::string JsonBodyParams(const Context& ctx) {
  const std::string_view body = ctx.Body();
  if (body.empty()) return {};
  auto members = json::MembersAsText(body);
  if (!members) return {};
  auto it = members->find("params");
  return it == members->end() ? std::string() : it->second;
}

// The encrypted "params" of the form or, failing that, of a JSON body; empty in plain mode.
std::string BodyParams(Context& ctx) {
  std::string params = ctx.Form("params");
  return params.empty() ? JsonBodyParams(ctx) : params;
}

std::string Decrypt(std::string_view params) {
  auto plain = AesDecrypt(params, "");
  if (!plain) throw UndecryptableParams();
  return std::move(*plain);
}

// Empty both when the text yields no members and when the key is missing; callers cannot tell the
// two apart.
std::string MemberOf(std::string_view plain_json, std::string_view key) {
  auto members = json::MembersAsText(plain_json);
  if (!members) return {};
  auto it = members->find(key);
  return it == members->end() ? std::string() : it->second;
}

// Checks the places the readers take "params" from. Only presence counts; nothing is decrypted
// here.
bool IsEncrypted(Context& ctx) {
  return !ctx.Query("params").empty() || !ctx.Form("params").empty() || !JsonBodyParams(ctx).empty();
}

void Reply(Context& ctx, const Response& response) {
  std::string text = Serialize(response);
  if (!IsEncrypted(ctx)) {
    ctx.ReplyText(std::move(text), "application/json; charset=utf-8");
    return;
  }
  auto cipher = AesEncrypt(text, ParamsKey());
  if (!cipher) {  // only a misconfigured key gets here; settings check it at start
    ctx.ReplyEmpty(bhttp::status::internal_server_error);
    return;
  }
  ctx.ReplyText(Base64Encode(*cipher), "text/plain; charset=utf-8");
}

}  // namespace

std::string GetParams(Context& ctx, std::string_view key) {
  const std::string params = ctx.Query("params");
  if (params.empty()) return ctx.Query(key);
  return MemberOf(Decrypt(params), key);
}

std::string PostParams(Context& ctx, std::string_view key) {
  const std::string params = BodyParams(ctx);
  if (params.empty()) return ctx.Query(key);
  return MemberOf(Decrypt(params), key);
}

std::map<std::string, boost::json::value> PostParamsMap(Context& ctx, std::string_view key) {
  // No plain-mode source: without encrypted params the decryption fails like any other bad value.
  const std::string plain = Decrypt(BodyParams(ctx));
  boost::system::error_code ec;
  const boost::json::value doc = boost::json::parse(plain, ec);
  std::map<std::string, boost::json::value> members;
  // Bad JSON, a non-object and a missing or non-object member all give an empty map; only failed
  // decryption throws.
  if (ec || !doc.is_object()) return members;
  const auto* member = doc.get_object().if_contains(key);
  if (!member || !member->is_object()) return members;
  for (const auto& [name, value] : member->get_object()) members.try_emplace(std::string(name), value);
  return members;
}

boost::system::result<std::map<std::string, std::string>, std::string> PostParamToMap(
    Context& ctx, const std::vector<std::string>& fields) {
  std::map<std::string, std::string> result;
  for (const std::string& field : fields) {
    const std::string_view text = field;
    // Without a comma, as in "id", find gives npos, so the name is the whole text and rest stays
    // empty. "age,0" splits into "age" and "0". Only the text up to the next comma is compared, so
    // "age,0,x" is optional too, while "age,1" is required.
    const std::size_t comma = text.find(',');
    const std::string name(text.substr(0, comma));
    const std::string_view rest = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    const bool optional = rest.substr(0, rest.find(',')) == "0";
    // Encrypted params are decrypted anew for each field.
    std::string value = PostParams(ctx, name);
    if (!optional && value.empty()) return name + "不能为空";
    // An optional field without a value is stored as an empty string, so on success every listed
    // name is a key.
    result[name] = std::move(value);
  }
  return result;
}

void okReturn(Context& ctx, boost::json::value data, std::int64_t count) {
  Reply(ctx, Response{.code = 0, .count = count, .msg = "success", .data = std::move(data), .route = {}});
}

void wrongReturn(Context& ctx, std::string_view msg, boost::json::value data, std::int64_t code) {
  Reply(ctx, Response{.code = code,
                      .count = 0,
                      .msg = msg.empty() ? std::string("error") : std::string(msg),
                      .data = std::move(data),
                      .route = {}});
}

}  // namespace grade::http
