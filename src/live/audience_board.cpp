#include "live/audience_board.hpp"

#include <algorithm>

#include "live/common.hpp"
#include "store/audience.hpp"
#include "store/number_format.hpp"

namespace grade::live {

AudienceBoard::AudienceBoard(std::shared_ptr<Cache> cache, ws::RoomContain& hub)
    : cache_(std::move(cache)), hub_(hub), thread_([this] { Run(); }) {}

AudienceBoard::~AudienceBoard() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void AudienceBoard::Follow(std::string_view acid) {
  std::lock_guard lock(mutex_);
  if (!followed_.contains(acid)) followed_.emplace(acid);
}

void AudienceBoard::Changed(std::string_view acid) {
  std::lock_guard lock(mutex_);
  if (!followed_.contains(acid) || due_.contains(acid)) return;  // the push on its way shows this change too
  auto at = std::chrono::steady_clock::now();
  if (auto last = last_.find(acid); last != last_.end()) at = std::max(at, last->second + kMinInterval);
  due_.emplace(std::string(acid), at);
  wake_.notify_one();
}

void AudienceBoard::Run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (due_.empty()) {
      wake_.wait(lock);
      continue;
    }
    auto next = std::min_element(due_.begin(), due_.end(),
                                 [](const auto& a, const auto& b) { return a.second < b.second; });
    const auto now = std::chrono::steady_clock::now();
    if (now < next->second) {
      wake_.wait_until(lock, next->second);
      continue;
    }
    auto acid = next->first;
    due_.erase(next);
    last_.insert_or_assign(acid, now);
    lock.unlock();
    hub_.Broadcast(show::PcRoom(acid), ws::MakeMessage(BuildSuccess("GradePc", "audience", "success", Build(acid))));
    lock.lock();
  }
}

boost::json::object AudienceBoard::Build(std::string_view acid) const {
  const auto grade_id = CacheTextOf(*cache_, ActiveGradeKey(acid)).value_or("");
  const auto player_id = CacheTextOf(*cache_, ActivePlayerKey(acid)).value_or("");
  boost::json::object data{{"acid", acid}, {"grade_id", grade_id}, {"player_id", player_id}};
  auto audience = store::Audience::Setting(acid);
  data["vote"] = audience && audience->vote;
  data["qr"] = !audience || audience->qr;
  store::AudiencePart part;
  if (!player_id.empty()) {
    if (auto found = store::Audience::PartOf(player_id)) part = *found;
  }
  auto setting = store::GradeSetting::Detail(acid);
  const auto round_num = setting ? setting->round_num : std::string("2");
  data["count"] = part.count;
  data["average"] = store::FormatNumber(std::to_string(part.average), round_num);
  // The figure the ranking weighs: the average scaled to the score range (a weighting of one row).
  std::string scaled = "0";
  if (setting && part.count > 0) {
    store::Result row;
    row.player_id = 1;
    auto weighted = store::WeightRanking({row}, *setting, {{1, part}}, false);
    scaled = weighted.front().audience_total;
  }
  data["audience_total"] = scaled;
  if (setting) {
    auto scale = store::ScaleOf(*setting);
    data["scale"] = boost::json::object{{"min", scale.min}, {"max", scale.max}};
  }
  return data;
}

}  // namespace grade::live
