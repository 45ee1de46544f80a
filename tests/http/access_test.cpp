// The pieces of the access rules that need no server: trusted-address lists, the sign-in hold-back,
// masking secrets for the logs, the organiser session and the passphrase hash.
#include "http/access.hpp"

#include <gtest/gtest.h>

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/passphrase.hpp"
#include "http/layers.hpp"

namespace grade::http {
namespace {

using namespace std::chrono_literals;

// Each row is read by ParseTrustedAddresses, given to a closed Access and then asked about in two
// ways. Trusted judges the bare address, and NeedsJudgeKey must be its exact opposite for a
// request that carries only that address. The second half feeds lists that must be refused.
TEST(TrustedAddresses, ListsAreReadAndMappedFormsCountAsIPv4) {
  struct Case {
    const char* setting;
    const char* peer;
    bool trusted;
  };
  const Case cases[] = {
      {"127.0.0.1,::1", "127.0.0.1", true},
      {"127.0.0.1,::1", "::1", true},
      {"127.0.0.1,::1", "127.0.0.2", false},
      {"127.0.0.1,::1", "::ffff:127.0.0.1", true},   // a dual-stack peer written the long way
      {" ::ffff:192.168.1.20 , ::1", "192.168.1.20", true},  // a mapped entry is its IPv4 address
      {"192.168.1.20", "192.168.1.2", false},
      {"127.0.0.1", "", false},                      // an unknown peer is never trusted
      {"127.0.0.1", "not an address", false},
      {"", "127.0.0.1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.setting) + " / " + c.peer);
    auto list = ParseTrustedAddresses(c.setting);
    ASSERT_TRUE(list);
    // A new Access for each row, so a list from an earlier row cannot still be in force.
    Access access;
    // open has to be false here: an open Access lets callers in whatever their address, and the
    // list would decide nothing.
    access.Configure({.open = false, .trusted = *list, .session_secret = "s", .passphrase_hash = ""});
    EXPECT_EQ(access.Trusted(c.peer), c.trusted);
    EXPECT_EQ(access.NeedsJudgeKey({.address = c.peer}), !c.trusted);
  }
  // A single bad entry refuses the whole list, even after a good one as in the first text. A host
  // name, an address range with a prefix length and a number above 255 are all errors, so
  // addresses have to be listed one by one.
  for (const char* bad : {"127.0.0.1,localhost", "192.168.1.0/24", "300.1.1.1"}) {
    auto list = ParseTrustedAddresses(bad);
    ASSERT_FALSE(list) << bad;
    // The message has to name the setting, so that whoever reads it knows which value to correct.
    EXPECT_NE(list.error().find("GRADE_TRUSTED_ADDRESSES"), std::string::npos);
  }
}

// A request from the trusted address counts as the event PC only when no header shows a page of another
// site behind it.
TEST(ForeignPages, OriginFetchSiteAndHostDecide) {
  Access access;
  // The host is given without a port and the origin with a trailing slash. The rows depend on
  // both: "event-pc:3001" has to match the bare name, and the Origin header, which has no slash at
  // its end, has to match the cleaned origin. The three results are dereferenced unchecked, so
  // these texts must stay valid.
  access.Configure({.open = false,
                    .trusted = *ParseTrustedAddresses("127.0.0.1"),
                    .allowed_hosts = *ParseAllowedHosts("event-pc"),
                    .allowed_origins = *ParseAllowedOrigins("http://front.example:8080/"),
                    .session_secret = "s"});
  struct Case {
    const char* origin;
    const char* fetch_site;
    const char* host;
    bool foreign;
  };
  // An allowed origin passes even when the browser reports cross-site. Otherwise the origin must
  // agree with the host down to the port, so port 3002 against 3001 is foreign. Agreement alone is
  // not enough: "evil.example:3001" matches its own origin and is still refused, because the host
  // name itself is not one of ours. Names are compared whole, so "localhost.evil.example" gains
  // nothing from its beginning.
  const Case cases[] = {
      {"", "", "", false},                                         // a script: no browser headers
      {"", "", "127.0.0.1:3001", false},
      {"http://127.0.0.1:3001", "same-origin", "127.0.0.1:3001", false},
      {"", "none", "localhost:3001", false},                       // typed into the address bar
      {"HTTP://LocalHost:3001", "", "localhost:3001", false},      // case does not matter
      {"", "", "[::1]:3001", false},
      {"", "", "event-pc:3001", false},
      {"", "", "EVENT-PC.", false},
      {"http://front.example:8080", "cross-site", "192.168.1.5:3001", false},  // an allowed front end
      {"http://evil.example", "", "127.0.0.1:3001", true},
      {"null", "", "127.0.0.1:3001", true},                        // a sandboxed frame or a file
      {"http://127.0.0.1:3002", "same-site", "127.0.0.1:3001", true},  // another port of the same host
      {"http://127.0.0.1:3001", "cross-site", "127.0.0.1:3001", true},
      {"", "cross-site", "127.0.0.1:3001", true},                 // an <img> of another page
      {"", "Same-Site", "127.0.0.1:3001", true},
      {"", "", "evil.example:3001", true},                         // a rebound name
      {"http://evil.example:3001", "same-origin", "evil.example:3001", true},
      {"", "", "event-pc.evil.example", true},
      {"", "", "localhost.evil.example", true},
      {"http://front.example:8081", "", "127.0.0.1:3001", true},  // not the allowed port
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.origin) + " | " + c.fetch_site + " | " + c.host);
    // The address is the trusted one in all rows, so a difference in the answers can only come
    // from the three headers.
    const RequestHead head{.address = "127.0.0.1", .origin = c.origin, .fetch_site = c.fetch_site, .host = c.host};
    // Four views of one decision. For this address a foreign page loses the trust, then needs a
    // judge key and may not manage; any other request keeps all three privileges.
    EXPECT_EQ(access.Foreign(head), c.foreign);
    EXPECT_EQ(access.TrustedPeer(head), !c.foreign);
    EXPECT_EQ(access.NeedsJudgeKey(head), c.foreign);
    EXPECT_EQ(access.MayManage(head), !c.foreign);
  }
  // Open access keeps everything open, whatever the headers.
  Access open;
  // Configure was not called on this object, so it is the default state that is open. Neither the
  // address, the origin nor the host is in the lists given above.
  EXPECT_TRUE(open.MayManage({.address = "10.0.0.9", .origin = "http://evil.example", .host = "evil.example"}));
}

TEST(ForeignPages, AllowedHostsAndOriginsAreReadOrRefused) {
  // Entries are trimmed and lowered, a final dot is dropped and the empty entry after the last
  // comma is ignored. Order is kept.
  EXPECT_EQ(*ParseAllowedHosts(" Event-PC , eventpc.local. ,"), (std::vector<std::string>{"event-pc", "eventpc.local"}));
  // An entry is a bare name. A port, a scheme, an inner space, a path or a bracketed address is
  // refused, not cut down to something usable.
  for (const char* bad : {"event-pc:3001", "http://event-pc", "event pc", "a/b", "[::1]"}) {
    auto hosts = ParseAllowedHosts(bad);
    ASSERT_FALSE(hosts) << bad;
    EXPECT_NE(hosts.error().find("GRADE_ALLOWED_HOSTS"), std::string::npos);
    // Besides the setting, the message quotes the refused entry, which tells the reader where in a
    // long list to look.
    EXPECT_NE(hosts.error().find(bad), std::string::npos);
  }
  // Scheme and host are lowered and the trailing slash goes, while a port stays as part of the
  // origin and may be absent. IPv6 hosts keep their brackets.
  EXPECT_EQ(*ParseAllowedOrigins("HTTP://Front.example:8080/, https://[::1]:9000,http://x"),
            (std::vector<std::string>{"http://front.example:8080", "https://[::1]:9000", "http://x"}));
  // An empty setting is valid and allows no origin; it is not an error.
  EXPECT_TRUE(ParseAllowedOrigins("")->empty());
  // Only http and https are taken. A path is refused although a lone slash is not, and a port must
  // lie in 1 to 65535, so 0, 70000 and an empty one fail. "*" and "null" are refused too: "null"
  // is what a sandboxed frame sends, as a row above shows.
  for (const char* bad : {"front.example", "ftp://front.example", "http://front.example/app", "http://a:0",
                          "http://a:70000", "http://a:", "http://", "*", "null", "http://[nope]:1"}) {
    auto origins = ParseAllowedOrigins(bad);
    ASSERT_FALSE(origins) << bad;
    EXPECT_NE(origins.error().find("GRADE_ALLOWED_ORIGINS"), std::string::npos);
  }
}

TEST(SignInLimiter, FiveFailuresWithinAMinuteHoldTheAddressBackForAMinute) {
  SignInLimiter limiter;
  // The caller hands the time in, so the test counts from a fixed base and never has to sleep.
  const auto t0 = SignInLimiter::Clock::time_point{} + 1000h;
  // Failures spread over more than a minute never add up to five.
  for (int i = 0; i < 8; ++i) limiter.Failed("a", t0 + i * 20s);
  // The eight failures come at 0, 20, up to 140 s. Five in a row span 80 s, so a window of one
  // minute holds at most four of them.
  EXPECT_EQ(limiter.Wait("a", t0 + 160s), 0);

  for (int i = 0; i < 4; ++i) limiter.Failed("b", t0 + i * 10s);
  // Four failures within the minute are still free of any wait.
  EXPECT_EQ(limiter.Wait("b", t0 + 40s), 0);
  limiter.Failed("b", t0 + 50s);  // the fifth within the minute
  // The hold runs from the fifth failure, not from the first: 50 s + 60 s, so it ends at 110 s.
  EXPECT_EQ(limiter.Wait("b", t0 + 50s), 60);
  // Half a second is left, and it is rounded up to 1. Rounding down would report 0, which means no
  // wait, while the address is still held.
  EXPECT_EQ(limiter.Wait("b", t0 + 109500ms), 1);
  // The end itself is already free.
  EXPECT_EQ(limiter.Wait("b", t0 + 110s), 0);
  EXPECT_EQ(limiter.Wait("c", t0 + 50s), 0);  // per address

  // A success forgets the failures before it.
  for (int i = 0; i < 4; ++i) limiter.Failed("d", t0 + i * 1s);
  // Without this call the failure at 5 s would be the fifth within the minute and start a hold.
  limiter.Succeeded("d");
  limiter.Failed("d", t0 + 5s);
  EXPECT_EQ(limiter.Wait("d", t0 + 5s), 0);
}

TEST(SignInLimiter, ManyAddressesStayBounded) {
  SignInLimiter limiter;
  const auto t0 = SignInLimiter::Clock::time_point{} + 1000h;
  // Failures at the same instant count separately, so this address is held until t0 + 60 s.
  for (int i = 0; i < 5; ++i) limiter.Failed("held", t0);
  for (int i = 0; i < 20000; ++i) limiter.Failed("10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256), t0 + 1s);
  EXPECT_GT(limiter.Wait("held", t0 + 2s), 0);  // the one held back is not forgotten
}

TEST(MaskSecrets, KeysAndPassphrasesNeverReachTheLogs) {
  struct Case {
    const char* text;
    const char* masked;
  };
  // Names are matched whole, so "monkey" and "keys" keep their values. In JSON a number or a
  // nested object is replaced by a string just as text is, and the escaped quote in p\"w does not
  // end the value. A link inside a JSON string is masked as a query, up to the closing quote. A
  // value without its closing quote is masked to the end and closed.
  const Case cases[] = {
      {"/html?judges_id=3&key=0123abcd", "/html?judges_id=3&key=***"},
      {"/x?key=abc&page=2", "/x?key=***&page=2"},
      {"/x?password=hunter2", "/x?password=***"},
      {"/x?monkey=1&keys=2", "/x?monkey=1&keys=2"},
      {"/api/v1/manage/grade/active/getList?page=1", "/api/v1/manage/grade/active/getList?page=1"},
      {R"({"route":{"class":"GradePc","type":"ini"},"acid":"1","key":"0123abcd"})",
       R"({"route":{"class":"GradePc","type":"ini"},"acid":"1","key":"***"})"},
      {R"({"key" : 12345, "password":"p\"w","judge_key":{"a":[1,2]},"x":"y"})",
       R"({"key" : "***", "password":"***","judge_key":"***","x":"y"})"},
      {R"({"link":"http://h/html#/judge?judges_id=1&key=feed"})", R"({"link":"http://h/html#/judge?judges_id=1&key=***"})"},
      {R"({"info":"key","key)", R"({"info":"key","key)"},  // cut short: nothing is lost or invented
      {R"("key":"unterminated)", R"("key":"***")"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The whole text is compared, so spacing, order and the untouched members must come through
    // unchanged.
    EXPECT_EQ(MaskSecrets(c.text), c.masked);
  }
}

// Builds a cookie from any payload and secret. Signing a faulty payload with the right secret lets
// a row be refused for its content and not for its signature.
std::string Cookie(const boost::json::object& payload, const std::string& secret) {
  return std::string(kSessionCookie) + "=" + SignSession(boost::json::serialize(payload), secret);
}

TEST(OrganiserSession, OnlyASignedLiveSessionThatWasNotSignedOutCounts) {
  auto hash = HashPassphrase("correct horse");
  ASSERT_TRUE(hash);
  Access access;
  access.Configure({.open = false, .trusted = {}, .session_secret = "secret", .passphrase_hash = *hash});
  EXPECT_TRUE(access.CheckPassphrase("correct horse"));
  // The passphrase is compared exactly: a trailing space is not trimmed away.
  EXPECT_FALSE(access.CheckPassphrase("correct horse "));
  EXPECT_FALSE(access.CheckPassphrase(""));

  auto [value, end] = access.NewSession();
  const auto now = static_cast<std::int64_t>(std::time(nullptr));
  // The end was worked out before now was read, so the clock may have moved on in between; five
  // seconds of slack keep the test steady.
  EXPECT_GE(end, now + kOrganiserSessionSeconds - 5);
  const std::string cookie = std::string(kSessionCookie) + "=" + value;
  EXPECT_TRUE(access.Organiser(cookie));
  // The session has to be found among other cookies in the same header.
  EXPECT_TRUE(access.Organiser("theme=dark; " + cookie));
  EXPECT_TRUE(access.MayManage({.address = "10.0.0.9", .cookie = cookie}));

  const auto future = std::to_string(now + 3600);
  // Apart from the empty header, each entry breaks one thing in an otherwise good session: the
  // secret, an end one second ago, the organiser mark, a missing sid, an end that is no number,
  // and a real cookie short of its last two characters.
  const std::string refused[] = {
      "",
      Cookie({{"organiser", "1"}, {"sid", "s1"}, {"exp", future}}, "another secret"),
      Cookie({{"organiser", "1"}, {"sid", "s1"}, {"exp", std::to_string(now - 1)}}, "secret"),
      Cookie({{"organiser", "0"}, {"sid", "s1"}, {"exp", future}}, "secret"),
      Cookie({{"organiser", "1"}, {"exp", future}}, "secret"),
      Cookie({{"organiser", "1"}, {"sid", "s1"}, {"exp", "soon"}}, "secret"),
      cookie.substr(0, cookie.size() - 2),
  };
  for (const auto& bad : refused) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(access.Organiser(bad));
    EXPECT_FALSE(access.MayManage({.address = "10.0.0.9", .cookie = bad}));
  }

  // Signing out changes neither the signature nor the end time of the cookie, so the refusal has
  // to come from what Access itself keeps about the session.
  access.SignOut(cookie);
  EXPECT_FALSE(access.Organiser(cookie));
  auto [other, other_end] = access.NewSession();
  EXPECT_TRUE(access.Organiser(std::string(kSessionCookie) + "=" + other));  // only that session ended
}

TEST(OrganiserPassphrase, MadeOnceKeptAsAHashAndNeverAsText) {
  // The process id keeps test runs going on at the same time out of each other's directory.
  const auto dir = std::filesystem::temp_directory_path() / ("grade-passphrase-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "organiser_passphrase.hash";
  // A file left by an earlier run would be loaded, and the first call would then make nothing.
  std::filesystem::remove(file);

  auto first = LoadOrganiserPassphrase("", file);
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(first->made);
  // 4 * 5 characters and 3 separators between the groups give 23.
  EXPECT_EQ(first->made->size(), 23u);  // four groups of five
  std::ifstream in(file);
  std::string kept((std::istreambuf_iterator<char>(in)), {});
  EXPECT_TRUE(kept.starts_with("$argon2id$")) << kept;
  EXPECT_EQ(kept.find(*first->made), std::string::npos);
  // The mask keeps just the bits for other users, and none of them may be set.
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::others_all,
            std::filesystem::perms::none);
  EXPECT_TRUE(VerifyPassphrase(first->hash, *first->made));

  // The file holds only the hash, so the text can be handed out just once, by the call that made
  // it.
  auto again = LoadOrganiserPassphrase("", file);  // a later start: nothing made, nothing shown
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->made);
  EXPECT_TRUE(VerifyPassphrase(again->hash, *first->made));

  auto given = LoadOrganiserPassphrase("from the setting", file);  // the setting wins
  ASSERT_TRUE(given);
  EXPECT_FALSE(given->made);
  EXPECT_TRUE(VerifyPassphrase(given->hash, "from the setting"));
  // The passphrase from the file stops working while the setting is given; the two are not
  // accepted side by side.
  EXPECT_FALSE(VerifyPassphrase(given->hash, *first->made));

  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // next load reads it.
  std::ofstream(file) << "garbage\n";  // unreadable as a hash: a new passphrase, shown
  auto remade = LoadOrganiserPassphrase("", file);
  ASSERT_TRUE(remade);
  ASSERT_TRUE(remade->made);
  EXPECT_NE(*remade->made, *first->made);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace grade::http
