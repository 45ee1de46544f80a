#include "http/access.hpp"

#include <openssl/rand.h>

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include <boost/beast/core/string.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <ctime>

#include "host/passphrase.hpp"
#include "http/layers.hpp"
#include "http/response.hpp"
#include "http/trim.hpp"

namespace grade::http {

namespace {

namespace ip = boost::asio::ip;

// Addresses followed at once; beyond this the oldest that are not held back are forgotten.
constexpr std::size_t kMaxTrackedAddresses = 4096;

std::string RandomHex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(raw.size()));
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : raw) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

std::int64_t UnixNow() { return static_cast<std::int64_t>(std::time(nullptr)); }

bool IsSecretName(std::string_view name) { return name == "key" || name == "judge_key" || name == "password"; }

// The closing quote of the JSON string whose opening quote is at i; npos when it is not closed.
std::size_t ClosingQuote(std::string_view t, std::size_t i) {
  for (++i; i < t.size(); ++i) {
    if (t[i] == '\\') ++i;
    else if (t[i] == '"') return i;
  }
  return std::string_view::npos;
}

// Past the end of the JSON value that starts at i (a string, or anything up to the next "," or closing
// bracket at its own depth).
std::size_t JsonValueEnd(std::string_view t, std::size_t i) {
  if (i < t.size() && t[i] == '"') {
    const auto quote = ClosingQuote(t, i);
    return quote == std::string_view::npos ? t.size() : quote + 1;
  }
  int depth = 0;
  while (i < t.size()) {
    const char c = t[i];
    if (c == '"') {
      i = JsonValueEnd(t, i);
      continue;
    }
    if (c == '{' || c == '[') ++depth;
    if (c == '}' || c == ']') {
      if (depth == 0) return i;
      --depth;
    }
    if (c == ',' && depth == 0) return i;
    ++i;
  }
  return i;
}

// The dual-stack listener sees IPv4 peers as mapped IPv6 addresses: name them as they are.
ip::address Unmapped(const ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) return ip::make_address_v4(ip::v4_mapped, address.to_v6());
  return address;
}

// The entries of a comma-separated setting, trimmed, empty ones skipped. read gives an entry's value, or
// none when it is not one; the error names the setting, the entry and what it should be.
template <class Read>
auto ParseList(std::string_view text, std::string_view setting, std::string_view should_be, Read read)
    -> boost::system::result<std::vector<typename decltype(read(std::string_view()))::value_type>, std::string> {
  std::vector<typename decltype(read(std::string_view()))::value_type> entries;
  while (true) {
    const auto comma = text.find(',');
    const auto entry = Trim(text.substr(0, comma));
    if (!entry.empty()) {
      auto value = read(entry);
      if (!value) return std::string(setting) + ": \"" + std::string(entry) + "\" " + std::string(should_be);
      entries.push_back(std::move(*value));
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return entries;
}

// Letters, digits, hyphens and dots, as DNS names are written (underscores too, which some networks use).
bool IsHostName(std::string_view name) {
  if (name.empty() || name.size() > 253 || name.front() == '.' || name.front() == '-') return false;
  return std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '.' || c == '_';
  });
}

// The name or address of a Host header, without its port and an IPv6 literal's brackets.
std::string_view HostName(std::string_view host) {
  if (host.starts_with('[')) {
    const auto close = host.find(']');
    return close == std::string_view::npos ? host : host.substr(1, close - 1);
  }
  const auto colon = host.find(':');
  if (colon != std::string_view::npos && host.find(':', colon + 1) == std::string_view::npos)
    host = host.substr(0, colon);
  // A fully qualified name may end in a dot; it names the same host.
  if (host.size() > 1 && host.back() == '.') host.remove_suffix(1);
  return host;
}

bool IsAddress(std::string_view text) {
  boost::system::error_code ec;
  ip::make_address(text, ec);
  return !ec;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Masks the values of secret query parameters ("?key=..." or "&key=...").
void AppendMaskedQuery(std::string& out, std::string_view t) {
  std::size_t i = 0;
  while (i < t.size()) {
    const char c = t[i++];
    out += c;
    if (c != '?' && c != '&') continue;
    const auto stop = std::min(t.find_first_of("&#\" ", i), t.size());
    const auto eq = t.find('=', i);
    if (eq == std::string_view::npos || eq >= stop || !IsSecretName(t.substr(i, eq - i))) continue;
    out.append(t.substr(i, eq + 1 - i));
    out += "***";
    i = stop;
  }
}

}  // namespace

std::string PeerAddressText(const ip::address& address) { return Unmapped(address).to_string(); }

boost::system::result<std::vector<ip::address>, std::string> ParseTrustedAddresses(std::string_view text) {
  return ParseList(text, "GRADE_TRUSTED_ADDRESSES", "不是 IP 地址", [](std::string_view entry) -> std::optional<ip::address> {
    boost::system::error_code ec;
    auto address = ip::make_address(entry, ec);
    if (ec) return std::nullopt;
    return Unmapped(address);
  });
}

boost::system::result<std::vector<std::string>, std::string> ParseAllowedHosts(std::string_view text) {
  return ParseList(text, "GRADE_ALLOWED_HOSTS", "不是主机名（不带端口和协议）",
                   [](std::string_view entry) -> std::optional<std::string> {
                     if (!IsHostName(entry)) return std::nullopt;
                     return Lower(HostName(entry));
                   });
}

boost::system::result<std::vector<std::string>, std::string> ParseAllowedOrigins(std::string_view text) {
  return ParseList(text, "GRADE_ALLOWED_ORIGINS", "不是来源（如 http://name:8080）",
                   [](std::string_view entry) -> std::optional<std::string> {
    auto origin = Lower(entry);
    if (origin.ends_with('/')) origin.pop_back();
    const auto scheme_end = origin.find("://");
    if (scheme_end == std::string::npos) return std::nullopt;
    const auto scheme = std::string_view(origin).substr(0, scheme_end);
    if (scheme != "http" && scheme != "https") return std::nullopt;
    std::string_view rest = std::string_view(origin).substr(scheme_end + 3);
    std::string_view port;
    if (rest.starts_with('[')) {
      const auto close = rest.find(']');
      if (close == std::string_view::npos || !IsAddress(rest.substr(1, close - 1))) return std::nullopt;
      port = rest.substr(close + 1);
    } else {
      const auto colon = rest.find(':');
      if (!IsHostName(rest.substr(0, colon))) return std::nullopt;
      port = colon == std::string_view::npos ? std::string_view() : rest.substr(colon);
    }
    if (port.empty()) return origin;
    unsigned number = 0;
    const auto digits = port.substr(1);
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (port.front() != ':' || digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
        number == 0 || number > 65535)
      return std::nullopt;
    return origin;
  });
}

bool SameOrigin(std::string_view origin, std::string_view host) {
  if (host.empty()) return false;
  for (std::string_view scheme : {"http://", "https://"}) {
    if (origin.size() == scheme.size() + host.size() && boost::beast::iequals(origin.substr(0, scheme.size()), scheme) &&
        boost::beast::iequals(origin.substr(scheme.size()), host))
      return true;
  }
  return false;
}

std::int64_t SignInLimiter::WaitOf(const Record& record, Clock::time_point now) {
  if (record.held_until <= now) return 0;
  auto left = std::chrono::ceil<std::chrono::seconds>(record.held_until - now).count();
  return std::max<std::int64_t>(1, left);
}

void SignInLimiter::Count(Record& record, int max_failures, Clock::time_point now) {
  auto& failures = record.failures;
  failures.erase(failures.begin(), std::find_if(failures.begin(), failures.end(),
                                                [&](auto at) { return now - at < kWindow; }));
  failures.push_back(now);
  if (static_cast<int>(failures.size()) >= max_failures) {
    record.held_until = now + kHold;
    failures.clear();
  }
}

std::int64_t SignInLimiter::Wait(const std::string& address, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  auto it = records_.find(address);
  return it == records_.end() ? 0 : WaitOf(it->second, now);
}

void SignInLimiter::Failed(const std::string& address, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (records_.size() >= kMaxTrackedAddresses) Prune(now);
  Count(records_[address], kMaxFailures, now);
}

std::int64_t SignInLimiter::WaitOfAll(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  return WaitOf(all_, now);
}

void SignInLimiter::FailedOfAll(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  Count(all_, kMaxFailuresOfAll, now);
}

void SignInLimiter::Succeeded(const std::string& address) {
  std::lock_guard lock(mutex_);
  records_.erase(address);
}

void SignInLimiter::Prune(Clock::time_point now) {
  std::erase_if(records_, [&](const auto& entry) {
    const auto& record = entry.second;
    return record.held_until <= now && (record.failures.empty() || now - record.failures.back() >= kWindow);
  });
  // Still full of fresh failures (many addresses at once): forget those not held back.
  if (records_.size() >= kMaxTrackedAddresses)
    std::erase_if(records_, [&](const auto& entry) { return entry.second.held_until <= now; });
}

Access::Access() { settings_.session_secret = http::SessionSecret(); }

void Access::Configure(AccessSettings settings) {
  signed_out_ = std::move(settings.signed_out);
  settings_ = std::move(settings);
}

bool Access::Trusted(std::string_view address) const {
  if (address.empty()) return false;
  boost::system::error_code ec;
  const auto peer = Unmapped(ip::make_address(address, ec));
  if (ec) return false;
  return std::find(settings_.trusted.begin(), settings_.trusted.end(), peer) != settings_.trusted.end();
}

bool Access::AllowedOrigin(std::string_view origin) const {
  return std::any_of(settings_.allowed_origins.begin(), settings_.allowed_origins.end(),
                     [&](const std::string& allowed) { return boost::beast::iequals(allowed, origin); });
}

bool Access::OtherSitesPage(const RequestHead& head) const {
  // A front end served from an allowed origin is another site to the browser, and says so.
  if (!head.origin.empty() && !SameOrigin(head.origin, head.host)) return !AllowedOrigin(head.origin);
  return boost::beast::iequals(head.fetch_site, "cross-site") || boost::beast::iequals(head.fetch_site, "same-site");
}

bool Access::Foreign(const RequestHead& head) const {
  if (OtherSitesPage(head)) return true;
  if (head.host.empty()) return false;
  // A name the server is reached by: DNS rebinding points any name at the event PC.
  const auto name = HostName(head.host);
  if (boost::beast::iequals(name, "localhost") || IsAddress(name)) return false;
  return std::none_of(settings_.allowed_hosts.begin(), settings_.allowed_hosts.end(),
                      [&](const std::string& allowed) { return boost::beast::iequals(allowed, name); });
}

std::optional<std::string> Access::LiveSessionId(std::string_view cookie_header) {
  if (cookie_header.empty()) return std::nullopt;
  auto session = ReadSession(cookie_header, settings_.session_secret);
  auto organiser = session.find("organiser");
  auto sid = session.find("sid");
  auto exp = session.find("exp");
  if (organiser == session.end() || organiser->second != "1" || sid == session.end() || sid->second.empty() ||
      exp == session.end())
    return std::nullopt;
  std::int64_t end = 0;
  const auto& text = exp->second;
  if (std::from_chars(text.data(), text.data() + text.size(), end).ec != std::errc() || end <= UnixNow())
    return std::nullopt;
  std::lock_guard lock(mutex_);
  if (signed_out_.contains(sid->second)) return std::nullopt;
  return sid->second;
}

bool Access::Organiser(std::string_view cookie_header) { return LiveSessionId(cookie_header).has_value(); }

bool Access::MayManage(const RequestHead& head) {
  if (Open()) return true;
  // A page of another site (or of another port of this host, which a Strict cookie still reaches) never
  // acts with the organiser's session either. A host name alone does not void the session: a rebound name
  // never carries the cookie of the name the organiser signed in at.
  if (OtherSitesPage(head)) return false;
  return TrustedPeer(head) || Organiser(head.cookie);
}

bool Access::AdmitsBody(std::string_view path, const RequestHead& head) {
  return !(ViewerNeedsOrganiser(path) || RouteNeedsOrganiser(path)) || MayManage(head);
}

bool Access::CheckPassphrase(std::string_view passphrase) const {
  return VerifyPassphrase(settings_.passphrase_hash, passphrase);
}

std::pair<std::string, std::int64_t> Access::NewSession() const {
  const auto end = UnixNow() + kOrganiserSessionSeconds;
  boost::json::object payload{{"organiser", "1"}, {"sid", RandomHex(16)}, {"exp", std::to_string(end)}};
  return {SignSession(boost::json::serialize(payload), settings_.session_secret), end};
}

void Access::SignOut(std::string_view cookie_header) {
  auto sid = LiveSessionId(cookie_header);
  if (!sid) return;
  auto session = ReadSession(cookie_header, settings_.session_secret);
  std::int64_t end = 0;
  const auto& text = session["exp"];
  std::from_chars(text.data(), text.data() + text.size(), end);
  {
    std::lock_guard lock(mutex_);
    const auto now = UnixNow();
    std::erase_if(signed_out_, [now](const auto& entry) { return entry.second <= now; });
    signed_out_[*sid] = end;
  }
  if (settings_.keep_sign_out) settings_.keep_sign_out(*sid, end);
}

Access& CurrentAccess() {
  static Access access;
  return access;
}

bool ViewerNeedsOrganiser(std::string_view path) { return path.starts_with("/swagger/"); }

bool RouteNeedsOrganiser(std::string_view path) {
  if (path.starts_with("/api/v1/manage/")) return true;
  // Uploaded files stay readable by name (the pages show them); listings of the folders do not.
  return path == "/upload" || (path.starts_with("/upload/") && path.ends_with('/'));
}

void ReplyRefused(Context& ctx, std::string_view msg, unsigned status, std::int64_t retry_after) {
  if (retry_after > 0) ctx.extra_headers.emplace_back("Retry-After", std::to_string(retry_after));
  Response refusal{.code = -1, .count = 0, .msg = std::string(msg), .data = nullptr, .route = {}};
  ctx.ReplyText(Serialize(refusal), "application/json; charset=utf-8", static_cast<bhttp::status>(status));
}

Layer OrganiserLayer(bool (*needs)(std::string_view path)) {
  return [needs](Context& ctx) {
    if (!needs(ctx.Path())) return true;
    if (CurrentAccess().MayManage(ctx.Head())) return true;
    ReplyRefused(ctx, kOrganiserRequired, 401);
    return false;
  };
}

std::string MaskSecrets(std::string_view t) {
  std::string out;
  out.reserve(t.size());
  std::size_t i = 0;
  while (i < t.size()) {
    const auto next = t.find('"', i);
    AppendMaskedQuery(out, t.substr(i, next == std::string_view::npos ? std::string_view::npos : next - i));
    if (next == std::string_view::npos) break;
    const auto quote = ClosingQuote(t, next);
    const auto inner = t.substr(next + 1, quote == std::string_view::npos ? std::string_view::npos : quote - next - 1);
    const auto end = quote == std::string_view::npos ? t.size() : quote + 1;
    auto j = end;
    while (j < t.size() && IsSpace(t[j])) ++j;
    if (j < t.size() && t[j] == ':' && IsSecretName(inner)) {
      out.append(t.substr(next, j + 1 - next));
      ++j;
      while (j < t.size() && IsSpace(t[j])) out += t[j++];
      out += "\"***\"";
      i = JsonValueEnd(t, j);
      continue;
    }
    // A string that is not a secret's name: a URL inside it may still carry one.
    out += '"';
    AppendMaskedQuery(out, inner);
    if (quote != std::string_view::npos) out += '"';
    i = end;
  }
  return out;
}

}  // namespace grade::http
