#include "live/score_writer.hpp"

#include <exception>

#include "host/log.hpp"
#include "store/database.hpp"

namespace grade::live {

ScoreWriter::ScoreWriter() : thread_([this] { Run(); }) {}

ScoreWriter::~ScoreWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void ScoreWriter::Submit(store::ScoreEntry entry, Done done) {
  {
    std::lock_guard lock(mutex_);
    pending_.push_back({std::move(entry), std::move(done)});
  }
  wake_.notify_one();
}

void ScoreWriter::Run() {
  std::vector<Pending> batch;
  std::vector<store::ScoreEntry> entries;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
      if (pending_.empty()) return;  // stopping, and nothing left to store
      if (pending_.size() <= kBatchLimit) {
        batch.swap(pending_);
      } else {
        auto split = pending_.begin() + kBatchLimit;
        batch.assign(std::make_move_iterator(pending_.begin()), std::make_move_iterator(split));
        pending_.erase(pending_.begin(), split);
      }
    }
    entries.clear();
    for (auto& pending : batch) entries.push_back(std::move(pending.entry));

    std::vector<store::DbResult<store::GradeLog>> results;
    std::vector<bool> replayed;
    try {
      std::lock_guard turn(store::WriterTurn());
      results = store::GradeLog::StoreScores(entries, &replayed);
    } catch (...) {
      Recover();
    }
    if (results.size() != batch.size())
      results.assign(batch.size(), store::DbError(SQLITE_ERROR, "the score batch failed"));
    replayed.resize(batch.size(), false);

    for (std::size_t i = 0; i < batch.size(); ++i) {
      try {
        batch[i].done(std::move(results[i]), replayed[i]);
      } catch (...) {
        Recover();  // one report's fault must not keep the others (or later batches) waiting
      }
    }
    batch.clear();
  }
}

}  // namespace grade::live
