/*
 * Takes scores and votes from the calling threads and stores them in batches on one writer thread.
 * Submitting only appends to a list under the mutex and wakes the thread, which takes items from
 * the front, releases the lock, stores them and then runs the callbacks, so submitting can go on
 * during a store. Outcomes are matched to callbacks by index, so the order within a batch must not
 * change on the way.
 */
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
  // The swap needs batch to be empty, or its old items would become pending again; Run clears both
  // batches at the end of each round.
  if (pending.size() <= limit) {
    batch.swap(pending);
    return;
  }
  // With 1500 scores pending and a limit of 1024, the first 1024 go now and 476 stay, in order,
  // for the next round.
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

// The thread is the last member, so the mutex, the lists and the flag exist before Run uses them.
ScoreWriter::ScoreWriter() : thread_([this] { Run(); }) {}

ScoreWriter::~ScoreWriter() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex so that Run cannot miss it between its test and its wait. The join below
    // then lasts until both lists are stored and reported.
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
    votes_.push_back({std::move(vote), std::move(done)});
  }
  wake_.notify_one();
}

void ScoreWriter::Run() {
  std::vector<Pending> batch;
  std::vector<PendingVote> vote_batch;
  std::vector<store::ScoreEntry> entries;
  std::vector<store::Vote> votes;
  auto last_votes = std::chrono::steady_clock::time_point();
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      // If votes were last taken at 1000 ms, one arriving at 1100 ms waits until 1250 ms, even
      // when a score batch leaves in between. Stopping ends that wait.
      auto votes_due = [&] {
        return !votes_.empty() && (stopping_ || std::chrono::steady_clock::now() >= last_votes + kVoteInterval);
      };
      while (pending_.empty() && !votes_due()) {
        // Reached only without scores and without votes due. While stopping any waiting vote is
        // due, so both lists are empty here.
        if (stopping_) return;  // and nothing left to store
        if (votes_.empty()) wake_.wait(lock);
        else wake_.wait_until(lock, last_votes + kVoteInterval);
      }
      TakeFront(pending_, batch, kBatchLimit);
      if (votes_due()) {
        TakeFront(votes_, vote_batch, kVoteBatchLimit);
        last_votes = std::chrono::steady_clock::now();
      }
    }
    entries.clear();
    // Only the entry is moved out; its callback stays in batch at the same index.
    for (auto& pending : batch) entries.push_back(std::move(pending.entry));
    votes.clear();
    for (auto& pending : vote_batch) votes.push_back(std::move(pending.vote));

    store::LiveBatchResult results;
    try {
      results = store::StoreLiveBatch(entries, votes);
    } catch (...) {
      Recover();
    }
    // After an exception the results are empty. Filling them to the batch's size gives each
    // submitter an answer and keeps the indexing below in range.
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
