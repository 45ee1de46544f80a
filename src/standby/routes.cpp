/*
 * Serves a standby and the pages around a takeover. A follower fetches a copy of the database and
 * then keeps asking for the changes after the last number it has; a request with nothing to fetch
 * may wait until the feed moves or a timer ends. The role is read anew for each request, so a
 * promotion or a met term shows at once in what is answered and in which writes the layer turns
 * away. Terms are proved by a token computed from the session key, which both servers must share.
 */
#include "standby/routes.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <fstream>
#include <iterator>
#include <memory>

#include "host/log.hpp"
#include "host/settings.hpp"
#include "http/access.hpp"
#include "http/layers.hpp"
#include "http/params.hpp"
#include "http/response.hpp"
#include "standby/feed.hpp"
#include "standby/follow.hpp"
#include "standby/frames.hpp"
#include "standby/role.hpp"
#include "store/backup.hpp"
#include "store/migrations.hpp"

namespace grade::standby {

namespace {

namespace bhttp = boost::beast::http;

// A batch of changes stays well under what a request may carry elsewhere; the rest comes next time.
constexpr std::size_t kBatchBytes = std::size_t{8} << 20;
constexpr std::int64_t kLongestWaitMs = 5000;

// The whole text must be one number: "12x", an empty text and an overflowing value all give the
// fallback.
std::int64_t Number(const std::string& text, std::int64_t fallback) {
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() ? value : fallback;
}

void ReplyJson(http::Context& ctx, const boost::json::object& data, bhttp::status status = bhttp::status::ok) {
  Response reply{.code = status == bhttp::status::ok ? 0 : -1, .count = 0, .msg = "", .data = data, .route = {}};
  ctx.ReplyText(Serialize(reply), "application/json; charset=utf-8", status);
}

void Refuse(http::Context& ctx, std::string msg, bhttp::status status) {
  Response reply{.code = -1, .count = 0, .msg = std::move(msg), .data = nullptr, .route = {}};
  ctx.ReplyText(Serialize(reply), "application/json; charset=utf-8", status);
}

void AddTermHeaders(http::Context& ctx) {
  ctx.extra_headers.emplace_back("X-Grade-Term", std::to_string(Role::Get().Term()));
  ctx.extra_headers.emplace_back("X-Grade-Role", Role::Get().KindName());
}

// A consistent copy, and the first number it may lack: every commit numbered before the one last taken
// had completed when the copy's read began (a commit takes its number under the write lock, after the
// one before it was visible). The follower applies from that number on; changes already in the copy
// apply again harmlessly.
void Copy(http::Context& ctx) {
  if (Role::Get().Kind() != RoleKind::kPrimary) return Refuse(ctx, "本机不是主机，不能被跟随", bhttp::status::conflict);
  const auto instance = Feed::Get().Instance();
  // Must be read before the backup starts. Read afterwards, it could count commits that the copy
  // lacks, and the follower would skip them.
  const auto taken = Feed::Get().Taken();
  // Gives each request its own file, so that copies made at the same time don't overwrite one
  // another.
  static std::atomic<std::uint64_t> serial{0};
  const auto file = DataDir() / ("standby_copy_" + std::to_string(++serial) + ".db");
  auto copied = store::BackupTo(file);
  std::string bytes;
  if (copied) {
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // A file that could not be opened leaves the stream neither good nor at its end.
    if (!in.good() && !in.eof()) copied = std::string("读取副本失败");
  }
  std::error_code ignored;
  // Removed before the result is looked at, so the file goes after a failure as well; the error
  // code keeps a failed removal from throwing.
  std::filesystem::remove(file, ignored);
  if (!copied) {
    NewLog().Error("备用机副本失败: " + copied.error(), nullptr);
    return Refuse(ctx, copied.error(), bhttp::status::internal_server_error);
  }
  ctx.extra_headers.emplace_back("X-Grade-Instance", instance);
  // With 10 taken the header says 9, and the follower's first request for what comes after 9
  // includes change 10 again. The test for 0 keeps the unsigned number from wrapping.
  ctx.extra_headers.emplace_back("X-Grade-After", std::to_string(taken > 0 ? taken - 1 : 0));
  ctx.extra_headers.emplace_back("X-Grade-Schema", std::to_string(store::SchemaVersion()));
  AddTermHeaders(ctx);
  ctx.ReplyText(std::move(bytes), "application/octet-stream");
}

void AnswerChanges(http::Context& ctx, const std::string& instance, std::uint64_t after) {
  auto batch = Feed::Get().After(instance, after, kBatchBytes);
  AddTermHeaders(ctx);
  // No batch means that the feed can't continue from this instance and number; status 410 tells
  // the follower to start again from a new copy. The term headers are already set, so they go out
  // with the refusal too.
  if (!batch) return Refuse(ctx, "需要重新复制", bhttp::status::gone);
  ctx.extra_headers.emplace_back("X-Grade-Head", std::to_string(batch->head));
  ctx.extra_headers.emplace_back("X-Grade-Now", std::to_string(NowMs()));
  ctx.ReplyText(EncodeChanges(batch->changes), "application/octet-stream");
}

void Changes(http::Context& ctx, boost::asio::io_context& ioc) {
  if (Role::Get().Kind() != RoleKind::kPrimary) return Refuse(ctx, "本机不是主机，不能被跟随", bhttp::status::conflict);
  const auto instance = ctx.Query("instance");
  // A negative or unreadable number counts as 0; without the max, a negative one would turn into a
  // huge unsigned number.
  const auto after = static_cast<std::uint64_t>(std::max<std::int64_t>(0, Number(ctx.Query("after"), 0)));
  const auto wait_ms = std::clamp<std::int64_t>(Number(ctx.Query("wait"), 0), 0, kLongestWaitMs);
  auto port = ctx.Query("port");
  // Term later builds a URL from this text, so only up to five digits are kept. A cleared port
  // leaves the follower listed, but its address is not offered to pages.
  if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) port.clear();
  Role::Get().SawFollower({ctx.RemoteAddress(), ctx.Query("name").substr(0, 64), after, port, NowMs()});
  // Waiting makes sense only when the follower is on this feed and has everything up to its head;
  // otherwise the answer is ready now.
  if (wait_ms == 0 || instance != Feed::Get().Instance() || Feed::Get().Head() > after)
    return AnswerChanges(ctx, instance, after);
  auto later = ctx.Defer();
  if (!later) return AnswerChanges(ctx, instance, after);
  // Answered once: by the first change past `after`, or by the timer.
  struct Pending {
    http::Context::Later later;
    std::atomic<bool> answered{false};
    boost::asio::steady_timer timer;
    std::string instance;
    std::uint64_t after;
    Pending(boost::asio::io_context& ioc, http::Context::Later l, std::string i, std::uint64_t a)
        : later(std::move(l)), timer(ioc), instance(std::move(i)), after(a) {}
    void Answer() {
      // The timer and the feed may both get here; the exchange lets only the first one through,
      // since a request can be answered once.
      if (answered.exchange(true)) return;
      // Copies the two values, so the function doesn't depend on this object still being alive
      // when it runs.
      later([instance = instance, after = after](http::Context& c) { AnswerChanges(c, instance, after); });
    }
  };
  auto pending = std::make_shared<Pending>(ioc, std::move(later), instance, after);
  pending->timer.expires_after(std::chrono::milliseconds(wait_ms));
  // The timer's handler owns Pending until it runs, at most 5 seconds later, even if a change has
  // answered by then. The feed holds only a weak pointer, so a callback that stays registered
  // there doesn't keep the request alive.
  pending->timer.async_wait([pending](const boost::system::error_code&) { pending->Answer(); });
  Feed::Get().WhenPast(after, [weak = std::weak_ptr<Pending>(pending)] {
    if (auto p = weak.lock()) p->Answer();
  });
}

void Secret(http::Context& ctx) {
  if (Role::Get().Kind() != RoleKind::kPrimary) return Refuse(ctx, "本机不是主机，不能被跟随", bhttp::status::conflict);
  ReplyJson(ctx, {{"session_secret", http::CurrentAccess().SessionSecret()}});
}

void Status(http::Context& ctx) { http::okReturn(ctx, Role::Get().Status(), 0); }

void PromoteRoute(http::Context& ctx) {
  if (!standby::Promote()) return http::wrongReturn(ctx, "本机不是备用机，无需接管", nullptr, -1);
  NewLog().Info("备用机已接管，成为主机", std::to_string(Role::Get().Term()));
  http::okReturn(ctx, Role::Get().Status(), 0);
}

void Term(http::Context& ctx) {
  const auto term = Role::Get().Term();
  boost::json::object data{{"role", Role::Get().KindName()}, {"term", term}};
  // Only a primary proves its term; the token can then be shown to another server's fence route.
  if (Role::Get().Kind() == RoleKind::kPrimary) data["token"] = TermToken(term);
  // Where the pages go should this server fall silent: the standby heard from last.
  boost::json::array standbys;
  // SawFollower puts the newest entry at the back, so the standby heard from last is also the last
  // in this list.
  for (const auto& f : Role::Get().Followers()) {
    // Much stricter than the minute for which Role lists a follower, since pages are to be sent
    // there.
    if (f.port.empty() || NowMs() - f.seen_ms > 10'000) continue;
    // An IPv6 address contains colons itself and needs brackets to be told apart from the port.
    const bool v6 = f.address.find(':') != std::string::npos;
    standbys.emplace_back((v6 ? "http://[" + f.address + "]:" : "http://" + f.address + ":") + f.port);
  }
  data["standbys"] = std::move(standbys);
  // Public and without credentials: a page of the other PC reads it when its own server falls silent.
  const bool cors_set = std::any_of(ctx.extra_headers.begin(), ctx.extra_headers.end(),
                                    [](const auto& h) { return h.first == "Access-Control-Allow-Origin"; });
  // Browsers reject an answer that carries this header twice.
  if (!cors_set) ctx.extra_headers.emplace_back("Access-Control-Allow-Origin", "*");
  AddTermHeaders(ctx);
  http::okReturn(ctx, std::move(data), 0);
}

// A page or the standby shows a term it met, with its token: a server of a lower term stops taking writes.
void Fence(http::Context& ctx) {
  const auto term = Number(http::GetParams(ctx, "term"), 0);
  const auto token = http::GetParams(ctx, "token");
  // An unreadable term became 0 and ends here. The token is checked by computing it again, which
  // needs the same session key on both servers.
  if (term <= 0 || token != TermToken(term)) return http::wrongReturn(ctx, "任期无效", nullptr, -1);
  // The result doesn't matter: a term that is not higher changes nothing. The answer is read
  // afterwards, so a primary of term 4 shown term 5 replies "taken_over", still with term 4.
  Role::Get().MetTerm(term);
  AddTermHeaders(ctx);
  http::okReturn(ctx, {{"role", Role::Get().KindName()}, {"term", Role::Get().Term()}}, 0);
}

bool IsWrite(std::string_view path) {
  constexpr std::string_view manage = "/api/v1/manage/";
  // The standby routes lie under the management prefix too, but are let through whatever their
  // last part is, so a standby can still be promoted.
  if (!path.starts_with(manage) || path.starts_with(kManagePrefix)) return false;
  // Only the whole last part of the path counts: "edit" is a write, "editor" is not.
  const auto verb = path.substr(path.rfind('/') + 1);
  for (std::string_view write : {"create", "edit", "del", "clear", "import", "renew", "restore", "popRecycle",
                                 "uploadImg", "editSetting", "editDiyCss", "img", "notice", "test", "exit"}) {
    if (verb == write) return true;
  }
  return false;
}

}  // namespace

std::string TermToken(std::int64_t term) {
  auto signed_text = http::SignSession("grade-term:" + std::to_string(term), http::CurrentAccess().SessionSecret());
  // Keeps just the part after the last dot of the signed text, or all of it when there is no dot.
  const auto dot = signed_text.rfind('.');
  std::string token = dot == std::string::npos ? signed_text : signed_text.substr(dot + 1);
  // Safe in a URL as it is.
  std::erase(token, '=');
  // Together with the erased padding, "a+b/c=" becomes "a-b_c".
  for (auto& c : token) c = c == '+' ? '-' : c == '/' ? '_' : c;
  return token;
}

// Returning true passes the request on; false means that it has been answered here. The refusals
// go out with HTTP status 200 and code -1 in the body.
http::Layer RefuseWritesLayer() {
  return [](http::Context& ctx) {
    if (!IsWrite(ctx.Path())) return true;
    switch (Role::Get().Kind()) {
      case RoleKind::kStandby:
        Refuse(ctx, "本机是备用机，只读：请在主机上修改（主机 " + Role::Get().CurrentFollowing().primary + "）",
               bhttp::status::ok);
        return false;
      case RoleKind::kTakenOver:
        Refuse(ctx, "已由备用机接管：本机不再接受修改", bhttp::status::ok);
        return false;
      default:
        return true;
    }
  };
}

void RegisterRoutes(http::RouteTable& routes, boost::asio::io_context& ioc) {
  const std::string manage = kManagePrefix, open = kOpenPrefix;
  routes.Add(manage + "copy", http::Methods::kGet, Copy);
  // Holds ioc by reference, so the io_context must outlive the route table.
  routes.Add(manage + "changes", http::Methods::kGet, [&ioc](http::Context& ctx) { Changes(ctx, ioc); });
  routes.Add(manage + "secret", http::Methods::kGet, Secret);
  routes.Add(manage + "status", http::Methods::kAll, Status);
  routes.Add(manage + "promote", http::Methods::kAll, PromoteRoute);
  routes.Add(open + "term", http::Methods::kGet, Term);
  routes.Add(open + "fence", http::Methods::kAll, Fence);
}

}  // namespace grade::standby
