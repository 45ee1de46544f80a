/*
 * Keeps a local database in step with that of a primary server. PrepareFollow runs first: it takes
 * the standby role, fetches the session key and puts a copy in place of grade.db. StartFollowing
 * then starts a thread running FollowLoop, which asks for changes after the last one applied and
 * falls back to a whole copy when the sequence breaks. Promote meets the loop at the applying
 * mutex, StopFollowing through the stop flag and wake.
 */
#include "standby/follow.hpp"

#include <boost/json/parse.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>

#include "host/log.hpp"
#include "host/settings.hpp"
#include "standby/apply.hpp"
#include "standby/client.hpp"
#include "standby/frames.hpp"
#include "standby/role.hpp"
#include "store/migrations.hpp"

namespace grade::standby {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr auto kRequestTimeout = 30s;
constexpr int kWaitMs = 1000;
constexpr auto kRetryPause = 500ms;
constexpr auto kPictureEvery = 3s;

struct Copied {
  std::string instance;
  std::uint64_t after = 0;
};

struct State {
  std::optional<Client> client;
  std::string password;
  std::string name;  // how the primary lists this follower
  std::string port;  // where this server serves its pages
  std::mutex mutex;
  std::condition_variable wake;
  // Held while a change is applied: a promotion takes it, so no change of the old primary lands after
  // the new primary's first write.
  std::mutex applying;
  bool stop = false;
  std::thread thread;
};

State& Current() {
  static State state;
  return state;
}

std::string Percent(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '/') {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[4];
      // Works byte by byte, so a space gives %20 and a two-byte UTF-8 character gives two such
      // groups. Four chars hold the percent sign, two digits and the terminator.
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

// Signed in (or trusted) and answered: the reply; a refused session is signed in again once.
boost::system::result<Reply, std::string> Ask(Client& client, const std::string& target,
                                             std::chrono::milliseconds timeout) {
  auto reply = client.Get(target, timeout);
  // Reads the password from the shared state, so that must be set before the first Ask. Statuses
  // other than 401 pass through, and callers check them.
  if (reply && reply->status == 401 && !Current().password.empty()) {
    if (auto signed_in = client.SignIn(Current().password); !signed_in) return signed_in.error();
    reply = client.Get(target, timeout);
  }
  if (reply && reply->status == 401) return std::string("主机要求管理员登录：请设置 GRADE_FOLLOW_PASSWORD 或把本机地址加入主机的 GRADE_TRUSTED_ADDRESSES");
  return reply;
}

using CopyResult = boost::system::result<Copied, std::string>;
CopyResult CopyFailed(std::string why) { return CopyResult(boost::system::in_place_error, std::move(why)); }

// The copy, written to `file`; its instance and the number after which changes apply.
CopyResult FetchCopy(Client& client, const fs::path& file) {
  auto reply = Ask(client, "/api/v1/manage/grade/standby/copy", kRequestTimeout);
  if (!reply) return CopyFailed(reply.error());
  if (reply->status != 200) return CopyFailed("主机拒绝复制（HTTP " + std::to_string(reply->status) + "）: " + reply->body.substr(0, 200));
  const auto schema = reply->Header("x-grade-schema");
  // Compared as text before anything is written: a missing header is an empty string and also
  // fails here.
  if (schema != std::to_string(store::SchemaVersion()))
    return CopyFailed("主机的数据库版本（" + schema + "）与本机（" + std::to_string(store::SchemaVersion()) +
                      "）不同：两台电脑请安装同一版本");
  Role::Get().FollowedTerm(std::atoll(reply->Header("x-grade-term").c_str()));
  std::error_code ec;
  fs::remove(file, ec);
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reply->body.data(), static_cast<std::streamsize>(reply->body.size()));
    if (!out) return CopyFailed("写入副本失败: " + file.string());
  }
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
  return Copied{reply->Header("x-grade-instance"), std::strtoull(reply->Header("x-grade-after").c_str(), nullptr, 10)};
}

// Pictures the database names that this machine lacks, fetched by name.
void FollowPictures(Client& client, Applier& applier) {
  constexpr std::string_view prefix = "upload/";
  for (const auto& path : applier.UploadPaths()) {
    // A ".." could climb out of UploadDir(), so a name holding it anywhere is passed over, even
    // a..b.png.
    if (!path.starts_with(prefix) || path.find("..") != std::string::npos) continue;
    const auto local = UploadDir() / path.substr(prefix.size());
    std::error_code ec;
    // A file already here is not fetched again, even if its bytes differ on the primary.
    if (fs::exists(local, ec)) continue;
    auto reply = client.Get("/" + Percent(path), kRequestTimeout);
    if (!reply || reply->status != 200) continue;
    fs::create_directories(local.parent_path(), ec);
    // Written under another name first, because a process stopped midway would otherwise leave a
    // partial file that the exists test takes for finished.
    const auto partial = local.string() + ".part";
    {
      std::ofstream out(partial, std::ios::binary | std::ios::trunc);
      out.write(reply->body.data(), static_cast<std::streamsize>(reply->body.size()));
    }
    fs::rename(partial, local, ec);
  }
}

bool Stopping(std::chrono::milliseconds pause) {
  auto& state = Current();
  std::unique_lock lock(state.mutex);
  // Returns early when stop is set, and a pause of 0 only looks at the flag.
  return state.wake.wait_for(lock, pause, [&] { return state.stop; });
}

void Publish(Following following) { Role::Get().SetFollowing(following); }

// Runs on the following thread until the role changes or a stop is asked for. following.applied is
// the position in the primary's numbering; what makes it doubtful sets need_copy, and the next
// round begins with a whole copy.
void FollowLoop(Copied copied, bool need_copy) {
  auto& state = Current();
  Client& client = *state.client;
  Applier applier(DataDir() / "grade.db");
  Following following = Role::Get().CurrentFollowing();
  following.applied = copied.after;
  auto pictures_at = std::chrono::steady_clock::now();
  bool pictures_due = true;
  while (Role::Get().Kind() == RoleKind::kStandby && !Stopping(0ms)) {
    try {
      if (need_copy) {
        following.state = "copying";
        Publish(following);
        const auto file = DataDir() / "standby_incoming.db";
        auto fetched = FetchCopy(client, file);
        if (fetched) {
          if (auto replaced = applier.Replace(file); !replaced) fetched = CopyFailed(replaced.error());
        }
        std::error_code ec;
        fs::remove(file, ec);
        if (!fetched) {
          following.state = "unreachable";
          Publish(following);
          NewLog().Error("备用机复制失败: " + fetched.error(), nullptr);
          if (Stopping(kRetryPause * 2)) break;
          continue;
        }
        copied = *fetched;
        following.applied = copied.after;
        need_copy = false;
        pictures_due = true;
        NewLog().Info("备用机已复制主机的数据库", copied.instance);
      }
      const auto target = "/api/v1/manage/grade/standby/changes?instance=" + copied.instance +
                          "&after=" + std::to_string(following.applied) + "&wait=" + std::to_string(kWaitMs) +
                          "&name=" + Percent(state.name) + "&port=" + state.port;
      auto reply = Ask(client, target, kRequestTimeout);
      // Read at once after the reply, to pair this clock with the primary's x-grade-now for the
      // sums below.
      const auto received = NowMs();
      if (!reply || reply->status == 409) {
        following.state = "unreachable";
        Publish(following);
        if (Stopping(kRetryPause)) break;
        continue;
      }
      Role::Get().FollowedTerm(std::atoll(reply->Header("x-grade-term").c_str()));
      if (reply->status == 410) {
        need_copy = true;
        continue;
      }
      auto changes = reply->status == 200 ? DecodeChanges(reply->body) : std::nullopt;
      if (!changes) {
        need_copy = true;
        continue;
      }
      const auto primary_now = std::atoll(reply->Header("x-grade-now").c_str());
      following.primary_head = std::strtoull(reply->Header("x-grade-head").c_str(), nullptr, 10);
      for (const auto& change : *changes) {
        // Changes must follow without a gap: after 41 only 42 will do. Those applied earlier in
        // the batch stay in place until the copy replaces them.
        if (change.number != following.applied + 1) {
          need_copy = true;
          break;
        }
        std::unique_lock applying(state.applying);
        // Checked after the lock is taken, not before: a promotion could otherwise slip in between
        // the check and Apply. The lock is let go after each change, so Promote need not wait for
        // the whole batch.
        if (Role::Get().Kind() != RoleKind::kStandby) break;
        if (auto applied = applier.Apply(*change.changeset); !applied) {
          NewLog().Error("备用机" + applied.error(), std::to_string(change.number));
          need_copy = true;
          break;
        }
        following.applied = change.number;
        // The primary's clock only in differences, so the two clocks need not agree.
        following.lag_ms = (primary_now - change.committed_ms) + (NowMs() - received);
        // With a commit at 4800, x-grade-now 5000 and received 9000, the commit falls at 8800 on
        // this clock; if it is now 9050, the lag is 200 + 50 = 250 ms.
        following.last_change_ms = change.committed_ms + (received - primary_now);
        RecordLag(following.lag_ms);
        pictures_due = true;
      }
      if (following.applied >= following.primary_head) following.lag_ms = 0;
      following.state = "following";
      Publish(following);
      // A pass tests every path UploadPaths() gives, so it waits for pictures_due and for more
      // than 3 s since the last pass, or since the thread began.
      if (pictures_due && std::chrono::steady_clock::now() - pictures_at > kPictureEvery) {
        FollowPictures(client, applier);
        pictures_at = std::chrono::steady_clock::now();
        pictures_due = false;
      }
    } catch (const std::exception& e) {
      NewLog().Error(std::string("备用机跟随出错: ") + e.what(), nullptr);
      // An exception leaves open how far the round came, so the next one starts from a copy.
      need_copy = true;
      if (Stopping(kRetryPause)) break;
    }
  }
  client.Close();
}

std::optional<Copied> g_start_copy;

}  // namespace

boost::system::result<bool, std::string> PrepareFollow() {
  Role::Get().Load();
  const auto url = Env("GRADE_FOLLOW");
  if (url.empty()) return false;
  auto client = Client::Parse(url);
  if (!client) return client.error();
  auto& state = Current();
  state.password = Env("GRADE_FOLLOW_PASSWORD");
  state.name = Env("GRADE_FOLLOW_NAME");
  if (state.name.empty()) state.name = "standby";
  // The standby is managed with the primary's passphrase unless it has its own.
  if (!state.password.empty() && Env("GRADE_ADMIN_PASSWORD").empty())
    ::setenv("GRADE_ADMIN_PASSWORD", state.password.c_str(), 1);
  Role::Get().BecomeStandby(client->Url());
  std::error_code ec;
  fs::create_directories(DataDir(), ec);

  // The session key first: an organiser's session must hold on the standby after a takeover.
  auto secret = Ask(*client, "/api/v1/manage/grade/standby/secret", kRequestTimeout);
  if (!secret) {
    std::cout << "备用机: 主机暂时无法连接（" << secret.error() << "），先以本机已有的数据启动，稍后自动复制" << std::endl;
    // g_start_copy stays empty here, so the thread makes the first copy itself.
    state.client = std::move(*client);
    return true;
  }
  if (secret->status == 200) {
    boost::system::error_code parse_error;
    auto value = boost::json::parse(secret->body, parse_error);
    // The reply has to look like {"data":{"session_secret":"..."}}; with a part missing the
    // variable is left alone and startup goes on. A SESSION_SECRET already set on this machine
    // wins.
    const auto* data = !parse_error && value.is_object() ? value.as_object().if_contains("data") : nullptr;
    const auto* key = data && data->is_object() ? data->as_object().if_contains("session_secret") : nullptr;
    if (key && key->is_string() && Env("SESSION_SECRET").empty())
      ::setenv("SESSION_SECRET", std::string(key->as_string()).c_str(), 1);
  } else if (secret->status != 200) {
    return "主机拒绝跟随（HTTP " + std::to_string(secret->status) + "）: " + secret->body.substr(0, 200);
  }
  // Fetched beside the database, so a failed transfer leaves grade.db as it was.
  const auto incoming = DataDir() / "standby_incoming.db";
  auto copied = FetchCopy(*client, incoming);
  if (!copied) {
    fs::remove(incoming, ec);
    return copied.error();
  }
  const auto db = DataDir() / "grade.db";
  // These belong to the database being replaced; SQLite could apply the old -wal to the new file
  // if it stayed. Nothing may have grade.db open at this point.
  for (auto suffix : {"-wal", "-shm"}) fs::remove(db.string() + suffix, ec);
  fs::rename(incoming, db, ec);
  if (ec) return "替换数据库失败: " + ec.message();
  g_start_copy = *copied;
  state.client = std::move(*client);
  return true;
}

void StartFollowing(unsigned short port) {
  auto& state = Current();
  state.port = std::to_string(port);
  if (!state.client || Role::Get().Kind() != RoleKind::kStandby) return;
  const bool copied = g_start_copy.has_value();
  state.thread = std::thread([start = g_start_copy.value_or(Copied{}), copied] {
    try {
      FollowLoop(start, !copied);
    } catch (...) {
      // An exception that left the thread would end the process. The loop handles std::exception
      // within a round, but the Applier is constructed outside that, and this outer catch covers
      // it.
      NewLog().Error("备用机跟随线程结束", nullptr);
    }
  });
}

bool Promote() {
  // Waits for the change being applied. Once the role has changed, the loop ends by itself.
  std::lock_guard applying(Current().applying);
  return Role::Get().Promote();
}

void StopFollowing() {
  auto& state = Current();
  {
    std::lock_guard lock(state.mutex);
    // stop is never cleared, so following cannot be started again in this process.
    state.stop = true;
  }
  state.wake.notify_all();
  // The join also waits for a request in flight. It must have happened before State is destroyed
  // at exit, as destroying a joinable std::thread terminates the process.
  if (state.thread.joinable()) state.thread.join();
}

}  // namespace grade::standby
