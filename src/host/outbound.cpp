#include "host/outbound.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "host/log.hpp"

namespace grade {
namespace {

// A reply larger than this is not an answer the service would give.
constexpr std::size_t kMaxReply = 8u << 20;

struct CurlCloser {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

struct Reply {
  std::string body;
  bool too_large = false;
};

std::size_t OnData(char* data, std::size_t size, std::size_t count, void* user) {
  auto* reply = static_cast<Reply*>(user);
  const std::size_t n = size * count;
  if (reply->body.size() + n > kMaxReply) {
    reply->too_large = true;
    return 0;  // aborts the transfer
  }
  reply->body.append(data, n);
  return n;
}

// The service's numbers are read as real numbers, whatever their written form.
void NumbersAsReals(boost::json::value& v) {
  if (v.is_int64()) {
    v = static_cast<double>(v.get_int64());
  } else if (v.is_uint64()) {
    v = static_cast<double>(v.get_uint64());
  } else if (v.is_array()) {
    for (auto& item : v.get_array()) NumbersAsReals(item);
  } else if (v.is_object()) {
    for (auto& member : v.get_object()) NumbersAsReals(member.value());
  }
}

}  // namespace

std::string FormEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    }
  }
  return out;
}

boost::system::result<std::string, std::string> PostReq(const std::string& url, const OutboundParams& params,
                                                        std::chrono::milliseconds timeout) {
  static std::once_flag init;
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  std::string query;
  std::string body;
  for (const auto& [key, value] : params) {
    const std::string pair = FormEncode(key) + "=" + FormEncode(value);
    query += pair + "&";
    body += (body.empty() ? "" : "&") + pair;
  }
  const std::string target = url + "?" + query;

  std::unique_ptr<CURL, CurlCloser> curl(curl_easy_init());
  if (!curl) {
    NewLog().Error("curl_easy_init failed", "curl_easy_init failed");
    return {boost::system::in_place_error, "curl_easy_init failed"};
  }
  Reply reply;
  char error_text[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, target.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // timeouts without signals: requests run on many threads
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnData);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
  const CURLcode code = curl_easy_perform(c);
  if (code != CURLE_OK) {
    std::string text = reply.too_large ? "reply larger than " + std::to_string(kMaxReply) + " bytes"
                       : error_text[0]  ? std::string(error_text)
                                        : std::string(curl_easy_strerror(code));
    text = "Post \"" + target + "\": " + text;
    NewLog().Error(text, text);
    return {boost::system::in_place_error, std::move(text)};
  }
  return {boost::system::in_place_value, std::move(reply.body)};
}

boost::system::result<boost::json::object, std::string> PostReqToMap(const std::string& url,
                                                                     const OutboundParams& params,
                                                                     std::chrono::milliseconds timeout) {
  auto text = PostReq(url, params, timeout);
  if (!text) return text.error();
  boost::system::error_code ec;
  boost::json::value value = boost::json::parse(*text, ec);
  if (ec || !value.is_object()) return std::string("数据为空");
  NumbersAsReals(value);
  return std::move(value.get_object());
}

}  // namespace grade
