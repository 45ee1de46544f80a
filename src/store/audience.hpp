// Audience voting: one vote per device and player, kept apart from the judges' score records (a vote is
// not a score record, or every phone would count as a judge in the ranking), the activity's switch for it,
// and the scale of its votes (the round's result weighs them).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/grade_setting.hpp"
#include "store/table.hpp"

namespace grade::store {

// The activity's audience switches, columns of its settings row that the settings record does not carry
// (so that every message holding that record stays as it was).
struct AudienceSetting {
  bool vote = false;     // audience_vote "1": the audience votes and the ranking weighs it
  bool qr = true;        // audience_qr "1": the big screen shows the vote page's QR while scoring is open
};

// The scale a phone votes on: the activity's score range when it has at most ten whole steps, else 1-10.
struct VoteScale {
  std::int64_t min = 1;
  std::int64_t max = 10;
};
VoteScale ScaleOf(const GradeSetting& setting);

// The audience's result for one player: the average of its votes and how many devices voted.
struct AudiencePart {
  double average = 0;
  std::int64_t count = 0;
};

// One device's vote, as the audience page sends it (the writer checks stage and scale before).
struct Vote {
  std::string acid;
  std::string grade_id;
  std::string player_id;
  std::string device_id;
  std::string address;
  std::int64_t score = 0;
};

// Per player of a round, for the organiser: votes received (a device's replaced votes included), devices
// and addresses that voted, and the average.
struct VoteCount {
  std::int64_t player_id = 0;
  std::int64_t votes = 0;
  std::int64_t devices = 0;
  std::int64_t addresses = 0;
  double average = 0;
};

// Where and when one counted vote came from (a device's latest vote for the player).
struct VoteSource {
  std::string address;
  std::int64_t time = 0;  // Unix seconds
};

// A burst: votes for one player that came within one minute from one or two addresses.
struct VoteBurst {
  std::int64_t votes = 0;              // in the burst
  std::int64_t total = 0;              // the player's votes
  std::vector<std::string> addresses;  // the burst's one or two addresses, busiest first
};
inline constexpr std::int64_t kBurstFromOne = 5;
inline constexpr std::int64_t kBurstFromTwo = 10;
// A player's votes came in a burst from few addresses when, within some minute, at least kBurstFromOne of
// them came from one address, or at least kBurstFromTwo from two addresses that together cast at least
// half of all its votes. The burst named is that minute's busiest one or two addresses (the largest such
// burst); none when the votes spread out.
std::optional<VoteBurst> FindBurst(std::vector<VoteSource> sources);

struct Audience {
  static DbResult<AudienceSetting> Setting(std::string_view acid);
  // Changes the given switches of the activity's settings row (which must exist).
  static DbResult<void> SetSetting(std::string_view acid, std::optional<bool> vote, std::optional<bool> qr);

  // Stores the batch in one transaction; a device's vote for a player replaces its earlier one. One
  // result per vote, in order; when the commit fails, every vote fails.
  static std::vector<DbResult<void>> StoreVotes(std::span<const Vote> votes);
  // The audience's result per player of the round (players nobody voted for are absent).
  static DbResult<std::map<std::int64_t, AudiencePart>> Parts(std::string_view grade_id);
  static DbResult<AudiencePart> PartOf(std::string_view player_id);
  // The device's vote for the player, when it has voted.
  static DbResult<std::optional<std::int64_t>> DeviceVote(std::string_view player_id, std::string_view device_id);
  static DbResult<std::vector<VoteCount>> Counts(std::string_view grade_id);
  // Per player of the round, where and when each device's vote came from.
  static DbResult<std::map<std::int64_t, std::vector<VoteSource>>> Sources(std::string_view grade_id);
  // Whether the activity has any audience vote.
  static DbResult<bool> HasVotes(std::string_view acid);
};

}  // namespace grade::store
