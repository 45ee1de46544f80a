#include "standby/recorder.hpp"

#include <sqlite3.h>

#include <mutex>
#include <string>
#include <unordered_map>

#include "host/log.hpp"
#include "standby/feed.hpp"
#include "store/commit_observer.hpp"

namespace grade::standby {

namespace {

// One session per connection, made anew after each commit: a session keeps collecting until deleted, and a
// changeset holds the rows as they are when it is made, so it is made right after its commit, before the
// connection writes again.
class Recorder final : public store::CommitObserver {
 public:
  void Opened(sqlite3* db) override {
    std::lock_guard lock(mutex_);
    auto& state = sessions_[db];
    Renew(db, state);
  }

  void Closing(sqlite3* db) override {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(db);
    if (it == sessions_.end()) return;
    if (it->second.session) sqlite3session_delete(it->second.session);
    sessions_.erase(it);
  }

  void Replaced() override { Feed::Get().Restart(); }

  void Committing(sqlite3* db) override {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(db);
    if (it == sessions_.end() || !it->second.session) return;
    // A transaction that changed no row needs no number; one that did takes the next, in commit order.
    it->second.number = sqlite3session_isempty(it->second.session) ? 0 : Feed::Get().Take();
  }

  void Committed(sqlite3* db) override {
    sqlite3_session* session = nullptr;
    std::uint64_t number = 0;
    {
      std::lock_guard lock(mutex_);
      auto it = sessions_.find(db);
      if (it == sessions_.end() || !it->second.number) return;
      number = std::exchange(it->second.number, 0);
      session = it->second.session;
    }
    int size = 0;
    void* bytes = nullptr;
    std::string changeset;
    if (sqlite3session_changeset(session, &size, &bytes) == SQLITE_OK) {
      changeset.assign(static_cast<const char*>(bytes), static_cast<std::size_t>(size));
    } else {
      // Left unpublished, the number is a hole: the followers copy again.
      NewLog().Error("记录变更失败: " + std::string(sqlite3_errmsg(db)), nullptr);
      sqlite3_free(bytes);
      std::lock_guard lock(mutex_);
      Renew(db, sessions_[db]);
      return;
    }
    sqlite3_free(bytes);
    {
      std::lock_guard lock(mutex_);
      Renew(db, sessions_[db]);
    }
    Feed::Get().Publish(number, std::move(changeset));
  }

 private:
  struct State {
    sqlite3_session* session = nullptr;
    std::uint64_t number = 0;
  };

  static void Renew(sqlite3* db, State& state) {
    if (state.session) sqlite3session_delete(state.session);
    state.session = nullptr;
    if (sqlite3session_create(db, "main", &state.session) != SQLITE_OK ||
        sqlite3session_attach(state.session, nullptr) != SQLITE_OK) {
      NewLog().Error("无法记录变更: " + std::string(sqlite3_errmsg(db)), nullptr);
      if (state.session) sqlite3session_delete(state.session);
      state.session = nullptr;
    }
  }

  std::mutex mutex_;
  std::unordered_map<sqlite3*, State> sessions_;
};

}  // namespace

void RecordCommits() {
  static Recorder recorder;
  store::SetCommitObserver(&recorder);
}

}  // namespace grade::standby
