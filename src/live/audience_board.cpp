/*
 * Broadcasts a snapshot of the audience's voting figures to the PC room of an acid. Follow and
 * Changed only forward to pushes_, whose callback calls Build and sends the result. Build keeps
 * nothing between calls and reads the show state and the store afresh, so a push shows the figures
 * at the time it is built.
 */
#include "live/audience_board.hpp"

#include "live/common.hpp"
#include "store/audience.hpp"
#include "store/number_format.hpp"
#include "store/round_result.hpp"

namespace grade::live {

AudienceBoard::AudienceBoard(std::shared_ptr<ShowState> state, ws::RoomContain& hub,
                             boost::asio::any_io_executor executor)
    : state_(std::move(state)), hub_(hub), pushes_(std::move(executor), kMinInterval, [this](const std::string& acid) {
        hub_.Broadcast(show::PcRoom(acid), ws::MakeMessage(BuildSuccess("GradePc", "audience", "success", Build(acid))));
      }) {}

void AudienceBoard::Follow(std::string_view acid) { pushes_.Follow(acid); }

void AudienceBoard::Changed(std::string_view acid) { pushes_.Changed(acid); }

boost::json::object AudienceBoard::Build(std::string_view acid) const {
  const auto stage = state_->StageOf(acid);
  const auto grade_id = stage.GradeText().value_or("");
  const auto player_id = stage.PlayerText().value_or("");
  boost::json::object data{{"acid", acid}, {"grade_id", grade_id}, {"player_id", player_id}};
  auto audience = store::Audience::Setting(acid);
  // Without a readable setting, voting counts as off and the QR code as shown.
  data["vote"] = audience && audience->vote;
  data["qr"] = !audience || audience->qr;
  store::AudiencePart part;
  // With no player on stage, or none found, part keeps its default values.
  if (!player_id.empty()) {
    if (auto found = store::Audience::PartOf(player_id)) part = *found;
  }
  auto setting = store::GradeSetting::Detail(acid);
  const auto round_num = setting ? setting->round_num : std::string("2");
  data["count"] = part.count;
  data["average"] = store::FormatNumber(std::to_string(part.average), round_num);
  // The figure the round's result weighs.
  std::string scaled = "0";
  // Without a setting or any votes the total stays "0".
  if (setting && part.count > 0) scaled = store::AudienceTotal(store::RulesOf(*setting, true), part);
  data["audience_total"] = scaled;
  if (setting) {
    auto scale = store::ScaleOf(*setting);
    data["scale"] = boost::json::object{{"min", scale.min}, {"max", scale.max}};
  }
  return data;
}

}  // namespace grade::live
