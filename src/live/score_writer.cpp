#include "live/score_writer.hpp"

#include <exception>
#include <iterator>
#include <utility>

#include "host/log.hpp"
#include "store/database.hpp"
#include "store/live_batch.hpp"

namespace grade::live {

namespace {

// Moves at most limit items from the front of pending into batch.
template <typename T>
void TakeFront(std::vector<T>& pending, std::vector<T>& batch, std::size_t limit) {
  if (pending.size() <= limit) {
    batch.swap(pending);
    return;
  }
  auto split = pending.begin() + static_cast<std::ptrdiff_t>(limit);
  batch.assign(std::make_move_iterator(pending.begin()), std::make_move_iterator(split));
  pending.erase(pending.begin(), split);
}

// Runs one report; its fault must not keep the others (or later batches) waiting.
template <typename Done, typename... Args>
void Deliver(Done& done, Args&&... args) {
  try {
    done(std::forward<Args>(args)...);
  } catch (...) {
    Recover();
  }
}

}  // namespace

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

void ScoreWriter::SubmitVote(store::Vote vote, VoteDone done) {
  {
    std::lock_guard lock(mutex_);
    if (votes_.empty()) first_vote_ = std::chrono::steady_clock::now();
    votes_.push_back({std::move(vote), std::move(done)});
  }
  wake_.notify_one();
}

void ScoreWriter::Run() {
  std::vector<Pending> batch;
  std::vector<PendingVote> vote_batch;
  std::vector<store::ScoreEntry> entries;
  std::vector<store::Vote> votes;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !pending_.empty() || !votes_.empty(); });
      if (pending_.empty() && votes_.empty()) return;  // stopping, and nothing left to store
      // Votes alone wait a while for a score to go with.
      if (pending_.empty())
        wake_.wait_until(lock, first_vote_ + kVoteDelay, [this] { return stopping_ || !pending_.empty(); });
      TakeFront(pending_, batch, kBatchLimit);
      TakeFront(votes_, vote_batch, kVoteBatchLimit);
    }
    entries.clear();
    for (auto& pending : batch) entries.push_back(std::move(pending.entry));
    votes.clear();
    for (auto& pending : vote_batch) votes.push_back(std::move(pending.vote));

    store::LiveBatchResult results;
    try {
      results = store::StoreLiveBatch(entries, votes);
    } catch (...) {
      Recover();
    }
    if (results.scores.size() != batch.size())
      results.scores.assign(batch.size(), store::DbError(SQLITE_ERROR, "the score batch failed"));
    if (results.votes.size() != vote_batch.size())
      results.votes.assign(vote_batch.size(), store::DbError(SQLITE_ERROR, "the vote batch failed"));
    results.replayed.resize(batch.size(), false);

    // The judges first: their receipts are what the show waits for.
    for (std::size_t i = 0; i < batch.size(); ++i) Deliver(batch[i].done, std::move(results.scores[i]), results.replayed[i]);
    for (std::size_t i = 0; i < vote_batch.size(); ++i) Deliver(vote_batch[i].done, std::move(results.votes[i]));
    batch.clear();
    vote_batch.clear();
  }
}

}  // namespace grade::live
