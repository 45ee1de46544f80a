/*
 * Signs the organiser in and out and reports the access state. A sign-in passes the failure limits
 * first, then has its passphrase checked on a worker thread while the reply is deferred. Right or
 * wrong, the outcome reaches one function that updates the limiter and either sets a session
 * cookie or refuses. The handlers share the access object that CurrentAccess returns.
 */
#include "http/organiser.hpp"

#include <boost/json/parse.hpp>

#include "host/serial_worker.hpp"
#include "http/access.hpp"
#include "http/layers.hpp"
#include "http/params.hpp"

namespace grade::http {

namespace {

// The form field wins over the JSON member. A body that is not a JSON object, or a member that is
// not a string, reads as empty, which sign-in answers with 400.
std::string Passphrase(Context& ctx) {
  if (auto field = ctx.Form("password"); !field.empty()) return field;
  boost::system::error_code ec;
  auto body = boost::json::parse(ctx.Body(), ec);
  if (ec || !body.is_object()) return {};
  const auto* member = body.as_object().if_contains("password");
  return member && member->is_string() ? std::string(member->as_string()) : std::string();
}

// A max_age of 0 makes the browser drop the cookie. Name and path must match those used at
// sign-in, or the old cookie would stay.
std::string SessionCookie(const std::string& value, std::int64_t max_age) {
  return std::string(kSessionCookie) + "=" + value + "; Path=/; Max-Age=" + std::to_string(max_age) +
         "; HttpOnly; SameSite=Strict";
}

// Hashing a guess takes a tenth of a second or more of a core: it runs on a thread of its own, never on a
// server thread, behind a short queue that turns a burst away at once.
constexpr std::size_t kHashQueue = 4;

SerialWorker& Hasher() {
  static SerialWorker worker(kHashQueue);
  return worker;
}

void Answer(Context& ctx, const std::string& address, bool untrusted, bool right) {
  auto& access = CurrentAccess();
  if (!right) {
    access.Limiter().Failed(address);
    // A failure from an untrusted address also counts towards the limit those addresses share;
    // trusted ones are held only to their own.
    if (untrusted) access.Limiter().FailedOfAll();
    return ReplyRefused(ctx, "管理员口令不正确", 401);
  }
  access.Limiter().Succeeded(address);
  auto [cookie, end] = access.NewSession();
  ctx.extra_headers.emplace_back("Set-Cookie", SessionCookie(cookie, kOrganiserSessionSeconds));
  ctx.extra_headers.emplace_back("Cache-Control", "no-store");
  okReturn(ctx, boost::json::object{{"expire_time", end}}, 0);
}

void SignIn(Context& ctx) {
  auto& access = CurrentAccess();
  const std::string& address = ctx.RemoteAddress();
  const bool untrusted = !access.Trusted(address);
  // Both limits come before the passphrase is read, so a blocked request costs no hashing.
  if (auto wait = access.Limiter().Wait(address); wait > 0)
    return ReplyRefused(ctx, "登录失败次数过多，请稍后再试", 429, wait);
  if (auto wait = untrusted ? access.Limiter().WaitOfAll() : 0; wait > 0)
    return ReplyRefused(ctx, "近一分钟登录失败次数过多，请稍后再试", 429, wait);
  auto passphrase = Passphrase(ctx);
  if (passphrase.empty()) return ReplyRefused(ctx, "password不能为空", 400);
  auto later = ctx.Defer();
  // Without a deferred reply the check runs right here, on the calling thread.
  if (!later) return Answer(ctx, address, untrusted, access.CheckPassphrase(passphrase));
  // Runs after SignIn may have returned, so it captures copies of address and later and owns the
  // passphrase; it must not touch this ctx. The reply uses the Context handed to the inner
  // function.
  auto check = [later, passphrase = std::move(passphrase), address, untrusted] {
    const bool right = CurrentAccess().CheckPassphrase(passphrase);
    later([address, untrusted, right](Context& ctx) { Answer(ctx, address, untrusted, right); });
  };
  // A refused task never runs, so the deferred reply has to be given here or the request would
  // stay unanswered.
  if (!Hasher().TrySubmit(std::move(check)))
    later([](Context& ctx) { ReplyRefused(ctx, "登录请求过多，请稍后再试", 429, 1); });
}

void SignOut(Context& ctx) {
  CurrentAccess().SignOut(ctx.Req()[bhttp::field::cookie]);
  ctx.extra_headers.emplace_back("Set-Cookie", SessionCookie("", 0));
  okReturn(ctx, nullptr, 0);
}

void Status(Context& ctx) {
  auto& access = CurrentAccess();
  const auto cookie = ctx.Req()[bhttp::field::cookie];
  // The answer depends on the asking address and cookie, so it must not be reused from a cache.
  ctx.extra_headers.emplace_back("Cache-Control", "no-store");
  okReturn(ctx,
           boost::json::object{{"open", access.Open()},
                               {"trusted", access.TrustedPeer(ctx.Head())},
                               {"organiser", access.Organiser(cookie)}},
           0);
}

}  // namespace

void RegisterOrganiserRoutes(RouteTable& routes) {
  const std::string prefix(kOrganiserPrefix);
  // Registered for all methods so that the handler itself can answer anything but POST with 405
  // and a message.
  routes.Add(prefix + "signIn", Methods::kAll, [](Context& ctx) {
    if (ctx.Req().method() != bhttp::verb::post) return ReplyRefused(ctx, "请用 POST 提交口令", 405);
    SignIn(ctx);
  });
  routes.Add(prefix + "signOut", Methods::kAll, SignOut);
  routes.Add(prefix + "status", Methods::kAll, Status);
}

}  // namespace grade::http
