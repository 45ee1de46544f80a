/*
 * Serves the audience vote on the management page: the two switches are read and changed through
 * store::Audience, and a round's votes are listed per player. Setting and EditSetting first have
 * store::GradeSetting::Detail make sure of the activity's settings record, while GetList takes the
 * number of decimals from that record. A read that fails ends the request with its error. Only
 * EditSetting tells the screens.
 */
#include "manage/grade_vote.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "http/params.hpp"
#include "manage/common.hpp"
#include "manage/refresh.hpp"
#include "store/audience.hpp"
#include "store/grade_log.hpp"
#include "store/grade_player.hpp"
#include "store/grade_setting.hpp"
#include "store/limits.hpp"
#include "store/number_format.hpp"

namespace grade::manage {

namespace {

// An empty value gives nothing, "1" gives true, and any other text gives false. The empty outcome
// is what lets EditSetting change one switch and leave the other.
std::optional<bool> Switch(http::Context& ctx, const char* name) {
  auto value = http::PostParams(ctx, name);
  if (value.empty()) return std::nullopt;
  return value == "1";
}

// The organiser's flag for a burst, in words: how many votes, from which addresses, out of how many.
std::string BurstText(const std::optional<store::VoteBurst>& burst) {
  if (!burst) return "";
  std::string addresses;
  for (const auto& address : burst->addresses) addresses += (addresses.empty() ? "" : "、") + address;
  return "1 分钟内 " + std::to_string(burst->votes) + " 票来自 " + std::to_string(burst->addresses.size()) +
         " 个地址（" + addresses + "），共 " + std::to_string(burst->total) + " 票";
}

}  // namespace

void GradeVote::Setting(http::Context& ctx) {
  const std::string acid = http::GetParams(ctx, "acid");
  if (!Require(ctx, acid, kNoAcid)) return;
  // Called for its effect, so that a settings record exists when the switches are read; the record
  // itself is not used.
  if (auto created = store::GradeSetting::Detail(acid); !created) return StoreFailed(ctx, created.error());
  auto setting = store::Audience::Setting(acid);
  if (!setting) return StoreFailed(ctx, setting.error());
  http::okReturn(ctx, boost::json::object{{"audience_vote", setting->vote ? "1" : "0"},
                                          {"audience_qr", setting->qr ? "1" : "0"}}, 0);
}

void GradeVote::EditSetting(http::Context& ctx) {
  const std::string acid = http::PostParams(ctx, "acid");
  if (!Require(ctx, acid, kNoAcid)) return;
  const auto vote = Switch(ctx, "audience_vote");
  const auto qr = Switch(ctx, "audience_qr");
  if (auto created = store::GradeSetting::Detail(acid); !created) return StoreFailed(ctx, created.error());
  auto current = store::Audience::Setting(acid);
  if (!current) return StoreFailed(ctx, current.error());
  // Switching the weighting would change results already shown: locked once data exists, like the mode.
  if (vote && *vote != current->vote) {
    // Reached only when the value really changes: a form that sends the current value back, or
    // touches just the QR switch, passes even with scores stored.
    auto scores = store::GradeLog::GetList({{"acid", acid}}, "1", store::kAnyRowLimit);
    if (scores.error) return StoreFailed(ctx, *scores.error);
    auto votes = store::Audience::HasVotes(acid);
    if (!votes) return StoreFailed(ctx, votes.error());
    if (!scores.list.empty() || *votes) return http::wrongReturn(ctx, "已经产生数据无法修改", nullptr, -1);
  }
  if (auto updated = store::Audience::SetSetting(acid, vote, qr); !updated) return StoreFailed(ctx, updated.error());
  http::okReturn(ctx, "", 0);
  // Last, because the screens read again on this notice and must find the new switches stored; a
  // refused or failed edit never gets here.
  EditRefersh(acid);
}

void GradeVote::GetList(http::Context& ctx) {
  const std::string acid = http::GetParams(ctx, "acid");
  if (!Require(ctx, acid, kNoAcid)) return;
  const std::string grade_id = http::GetParams(ctx, "grade_id");
  if (!Require(ctx, grade_id, "场次id不能为空")) return;
  auto setting = store::GradeSetting::Detail(acid);
  if (!setting) return StoreFailed(ctx, setting.error());
  // The counts and the vote sources are read once for the whole round and matched to the players
  // below, instead of queried per player.
  auto counts = store::Audience::Counts(grade_id);
  if (!counts) return StoreFailed(ctx, counts.error());
  auto sources = store::Audience::Sources(grade_id);
  if (!sources) return StoreFailed(ctx, sources.error());
  auto players = store::GradePlayer::GetList({{"grade_id", grade_id}}, "1", store::kAllRowsLimit);
  if (players.error) return StoreFailed(ctx, *players.error);
  boost::json::array list;
  for (const auto& player : players.list) {
    // A player missing from the counts keeps the values VoteCount starts with, so that everybody
    // in the round gets a row.
    store::VoteCount count;
    for (const auto& c : *counts)
      if (c.player_id == player.id) count = c;
    list.push_back(boost::json::object{{"player_id", player.id},
                                       {"column_1", player.column_1},
                                       {"column_2", player.column_2},
                                       {"votes", count.votes},
                                       {"devices", count.devices},
                                       {"addresses", count.addresses},
                                       {"average", store::FormatNumber(std::to_string(count.average), setting->round_num)},
                                       {"burst", BurstText(sources->contains(player.id)
                                                               ? store::FindBurst(std::move(sources->at(player.id)))
                                                               : std::nullopt)}});
  }
  http::okReturn(ctx, std::move(list), 0);
}

}  // namespace grade::manage
