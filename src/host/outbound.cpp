/*
 * Sends form posts through a libcurl resolved at run time and hands back the reply text or an
 * error text. PostReq encodes the parameters once for both the URL and the body, lets OnData
 * collect the reply into a local Reply, and logs a failure before returning it. PostReqToMap
 * builds on it by parsing the reply as JSON. The function table behind Curl::Get is shared by all
 * requests, and its error field must be looked at before a function pointer is used.
 */
#include "host/outbound.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <curl/curl.h>
#include <dlfcn.h>

#include <memory>

#include "host/log.hpp"

namespace grade {
namespace {

// A reply larger than this is not an answer the service would give.
constexpr std::size_t kMaxReply = 8u << 20;

// libcurl is loaded at the first outbound request, not with the program: with the TLS, Kerberos and LDAP
// libraries it pulls in, linking it would add about 6 MiB of resident memory and 20 ms to every start for
// a service most events never reach.
struct Curl {
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_perform) easy_perform = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  std::string error;  // why loading failed; empty when loaded

  // The static is initialised once even when threads arrive together, which also keeps
  // curl_global_init to a single call. A failed load is remembered as well, so later requests
  // report the same error without another attempt.
  static const Curl& Get() {
    static const Curl curl = Load();
    return curl;
  }

 private:
  template <class F>
  static bool Bind(void* library, const char* name, F& fn) {
    fn = reinterpret_cast<F>(dlsym(library, name));
    return fn != nullptr;
  }

  static Curl Load() {
    Curl curl;
    // RTLD_NOW makes unresolved symbols fail here rather than in the middle of a request.
    void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);  // kept loaded for the process
    if (!library) {
      const char* why = dlerror();
      curl.error = std::string("libcurl is not available: ") + (why ? why : "dlopen failed");
      return curl;
    }
    if (!Bind(library, "curl_global_init", curl.global_init) || !Bind(library, "curl_easy_init", curl.easy_init) ||
        !Bind(library, "curl_easy_setopt", curl.easy_setopt) ||
        !Bind(library, "curl_easy_perform", curl.easy_perform) ||
        !Bind(library, "curl_easy_cleanup", curl.easy_cleanup) ||
        !Bind(library, "curl_easy_strerror", curl.easy_strerror)) {
      curl.error = "libcurl is not available: a function is missing";
      return curl;
    }
    if (curl.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) curl.error = "curl_global_init failed";
    return curl;
  }
};

struct CurlCloser {
  void operator()(CURL* c) const { Curl::Get().easy_cleanup(c); }
};

struct Reply {
  std::string body;
  bool too_large = false;
};

// libcurl calls this for each piece of the body as it arrives. A count other than n makes the
// transfer fail, and too_large lets PostReq tell that stop from other write errors.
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
  // The parser keeps 5 as an integer and 5.0 as a double; after this pass a reader finds a double
  // for both. Integers beyond 2^53 may be rounded.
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
    // Unsigned, so that a byte above 0x7F gives table indexes within 0 to 15: 0xE6 becomes "%E6".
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
  const Curl& api = Curl::Get();
  if (!api.error.empty()) {
    NewLog().Error(api.error, api.error);
    return {boost::system::in_place_error, api.error};
  }

  std::string query;
  std::string body;
  for (const auto& [key, value] : params) {
    const std::string pair = FormEncode(key) + "=" + FormEncode(value);
    // The two forms differ by a trailing "&": a=1 and b=2 give "a=1&b=2&" in the URL and "a=1&b=2"
    // in the body. The map fixes the order by key.
    query += pair + "&";
    body += (body.empty() ? "" : "&") + pair;
  }
  const std::string target = url + "?" + query;

  std::unique_ptr<CURL, CurlCloser> curl(api.easy_init());
  if (!curl) {
    NewLog().Error("curl_easy_init failed", "curl_easy_init failed");
    return {boost::system::in_place_error, "curl_easy_init failed"};
  }
  Reply reply;
  char error_text[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  api.easy_setopt(c, CURLOPT_URL, target.c_str());
  api.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  api.easy_setopt(c, CURLOPT_POST, 1L);
  // libcurl keeps this pointer without copying the text, so body must live unchanged until
  // easy_perform returns.
  api.easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
  api.easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  api.easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  api.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // timeouts without signals: requests run on many threads
  api.easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnData);
  api.easy_setopt(c, CURLOPT_WRITEDATA, &reply);
  api.easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
  const CURLcode code = api.easy_perform(c);
  if (code != CURLE_OK) {
    // The size limit is named first because libcurl itself would report just a failed write. Its
    // detailed message comes next, and the general text for the code serves when the buffer stayed
    // empty.
    std::string text = reply.too_large ? "reply larger than " + std::to_string(kMaxReply) + " bytes"
                       : error_text[0]  ? std::string(error_text)
                                        : std::string(api.easy_strerror(code));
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
  // Broken JSON and a valid array or number end in the same error text, which is not logged here.
  if (ec || !value.is_object()) return std::string("数据为空");
  NumbersAsReals(value);
  return std::move(value.get_object());
}

}  // namespace grade
