// Who may do what from where. Requests from the trusted addresses (the event PC itself by default) are
// served as always; from any other address the management API, the upload listing, the API document
// viewer and the big-screen commands need an organiser session, and a judge terminal needs its judge's
// key. A browser's request that a page of another site made counts as from another address, wherever it
// comes from: a page the organiser opens on the event PC must not act as the event PC. Open access switches
// all of it off.
#pragma once

#include <boost/asio/ip/address.hpp>
#include <boost/system/result.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/request.hpp"
#include "http/route_table.hpp"

namespace grade::http {

inline constexpr std::string_view kOrganiserRequired = "需要管理员登录";
// The organiser session's lifetime, the cookie session's own.
inline constexpr std::int64_t kOrganiserSessionSeconds = 604800;
inline constexpr std::string_view kDefaultTrustedAddresses = "127.0.0.1,::1";

// A peer's address as text, an IPv4-mapped IPv6 address written as its IPv4 address.
std::string PeerAddressText(const boost::asio::ip::address& address);

// A comma-separated list of IPv4 and IPv6 addresses; an entry that is not one fails with its text.
boost::system::result<std::vector<boost::asio::ip::address>, std::string> ParseTrustedAddresses(
    std::string_view text);
// GRADE_ALLOWED_HOSTS: comma-separated host names, kept in lower case; an entry that is not a host name
// (a port, a scheme, a slash) fails with its text.
boost::system::result<std::vector<std::string>, std::string> ParseAllowedHosts(std::string_view text);
// GRADE_ALLOWED_ORIGINS: comma-separated origins "http://name[:port]" or "https://...", kept in lower case
// without a closing slash; anything else (a path, another scheme) fails with its text.
boost::system::result<std::vector<std::string>, std::string> ParseAllowedOrigins(std::string_view text);
// The Origin a page served at this Host header sends: http:// or https:// and the header's own text.
bool SameOrigin(std::string_view origin, std::string_view host);

// Holds an address back after repeated failed sign-ins: five within a minute make it wait a minute. The
// untrusted addresses together are held back too: past twenty failures within a minute, every untrusted
// sign-in waits a minute (guesses spread over many addresses).
class SignInLimiter {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kMaxFailures = 5;
  static constexpr int kMaxFailuresOfAll = 20;
  static constexpr auto kWindow = std::chrono::seconds(60);
  static constexpr auto kHold = std::chrono::seconds(60);

  // Whole seconds the address must still wait; 0 when it may try now.
  std::int64_t Wait(const std::string& address, Clock::time_point now = Clock::now());
  void Failed(const std::string& address, Clock::time_point now = Clock::now());
  void Succeeded(const std::string& address);
  // The same for the untrusted addresses together; a failure from an untrusted address counts in both.
  std::int64_t WaitOfAll(Clock::time_point now = Clock::now());
  void FailedOfAll(Clock::time_point now = Clock::now());

 private:
  struct Record {
    std::vector<Clock::time_point> failures;  // within the window, oldest first
    Clock::time_point held_until{};
  };
  void Prune(Clock::time_point now);
  // Counts a failure in the record, which waits once it has max_failures within the window.
  static void Count(Record& record, int max_failures, Clock::time_point now);
  static std::int64_t WaitOf(const Record& record, Clock::time_point now);

  std::mutex mutex_;
  std::map<std::string, Record, std::less<>> records_;
  Record all_;  // the untrusted addresses together
};

struct AccessSettings {
  bool open = true;
  std::vector<boost::asio::ip::address> trusted;
  // Host names besides IP literals and localhost that a browser may address the server by (lower case).
  std::vector<std::string> allowed_hosts;
  // Origins of pages served elsewhere that may act as the event PC, and get cross-origin answers.
  std::vector<std::string> allowed_origins;
  std::string session_secret;
  std::string passphrase_hash;
  // Sessions signed out earlier and not yet expired: session id to its end in Unix seconds.
  std::map<std::string, std::int64_t, std::less<>> signed_out;
  // Keeps a sign-out beyond this process (session id, end); none keeps it in memory only.
  std::function<void(const std::string& sid, std::int64_t end)> keep_sign_out;
};

class Access {
 public:
  Access();
  // Before the server serves: not synchronised with requests.
  void Configure(AccessSettings settings);

  bool Open() const { return settings_.open; }
  bool Trusted(std::string_view address) const;
  // A browser's request made by a page of another site: an Origin that is neither the server's own nor
  // an allowed one, Sec-Fetch-Site cross-site or same-site, or a Host that is not an IP literal,
  // localhost or an allowed host name. Requests without those headers (scripts) are never foreign.
  bool Foreign(const RequestHead& head) const;
  // The request comes from a page of another origin (not an allowed one) or says it is another site's.
  bool OtherSitesPage(const RequestHead& head) const;
  // Served as the event PC: a trusted address, and not a foreign browser request.
  bool TrustedPeer(const RequestHead& head) const { return Trusted(head.address) && !Foreign(head); }
  bool AllowedOrigin(std::string_view origin) const;
  // A signed, unexpired organiser session that was not signed out, in a Cookie header.
  bool Organiser(std::string_view cookie_header);
  // Open access, the event PC or an organiser session.
  bool MayManage(const RequestHead& head);
  // Judge terminals with this head sign in and score with their judge's key.
  bool NeedsJudgeKey(const RequestHead& head) const { return !Open() && !TrustedPeer(head); }
  // Whether the body of a request to path may be read: false when the route needs the organiser and the
  // head shows no right to manage (the refusal is answered without reading it).
  bool AdmitsBody(std::string_view path, const RequestHead& head);

  const std::string& SessionSecret() const { return settings_.session_secret; }
  bool CheckPassphrase(std::string_view passphrase) const;
  // A signed session cookie value for a new organiser session, and its end in Unix seconds.
  std::pair<std::string, std::int64_t> NewSession() const;
  // Ends the session the Cookie header carries, if it is a valid one.
  void SignOut(std::string_view cookie_header);
  SignInLimiter& Limiter() { return limiter_; }

 private:
  // The session's id when the header carries a live organiser session.
  std::optional<std::string> LiveSessionId(std::string_view cookie_header);

  AccessSettings settings_;
  SignInLimiter limiter_;
  std::mutex mutex_;
  std::map<std::string, std::int64_t, std::less<>> signed_out_;  // session id to its end
};

// The process's policy: open until configured at start.
Access& CurrentAccess();

// The routes that need an organiser session: the document viewer (its routes come before the layers) and
// the rest (the management API and the upload listing).
bool ViewerNeedsOrganiser(std::string_view path);
bool RouteNeedsOrganiser(std::string_view path);
// Answers 401 with the error envelope when needs(path) holds and the request may not manage.
Layer OrganiserLayer(bool (*needs)(std::string_view path));
// The 401 (or, with a wait, 429 and Retry-After) answer with the reply envelope's error.
void ReplyRefused(Context& ctx, std::string_view msg, unsigned status, std::int64_t retry_after = 0);

// A text for the logs with secrets masked: the values of the query parameters and JSON members named
// key, judge_key and password.
std::string MaskSecrets(std::string_view text);

}  // namespace grade::http
