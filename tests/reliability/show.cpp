/*
 * Builds the JSON text the reliability tests send over the live channel, and the seeded activity
 * whose ids go into it. SeedShow comes first: the Show it returns supplies the ids that the Screen
 * and Judge builders pass on to Request, which wraps them in the route envelope. Values are put
 * between quotes without escaping, so they must hold no quote, backslash or control character.
 * IsRoute and Text serve the other direction, picking out and reading parsed replies.
 */
#include "reliability/show.hpp"

#include <boost/json/serialize.hpp>

#include <optional>

#include "support/live_seed.hpp"

namespace grade::reliability {

// The seed is a local, so what it holds on the file is released on return; the caller keeps only
// the ids.
Show SeedShow(const std::filesystem::path& db_file, int players, int judges, int items) {
  Show show;
  test::LiveSeed seed(db_file);
  show.acid = seed.Activity("可靠性");
  show.round = seed.Round(show.acid, "决赛", "1");
  // Scores are counters (the item scores their last digits): one total whose range holds them all.
  seed.Setting(show.acid, "mode", "0");
  seed.Setting(show.acid, "min_score", "0");
  seed.Setting(show.acid, "max_score", "1000000000");
  for (int i = 1; i <= players; ++i)
    show.players.push_back(seed.Player(show.acid, show.round, std::to_string(i), "选手" + std::to_string(i)));
  for (int i = 1; i <= judges; ++i)
    show.judges.push_back(seed.Judge(show.acid, "评委" + std::to_string(i), std::to_string(i)));
  for (int i = 1; i <= items; ++i)
    show.items.push_back(seed.Item(show.acid, "项目" + std::to_string(i), std::to_string(i)));
  return show;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string Request(const std::string& class_name, const std::string& type, const std::string& members) {
  // With the members "acid":"1" this gives {"route":{"class":"GradePc","type":"ini"},"acid":"1"}.
  // The comma is written only when members follow, since JSON allows no trailing one.
  return R"({"route":{"class":)" + Quoted(class_name) + R"(,"type":)" + Quoted(type) + "}" +
         (members.empty() ? "" : "," + members) + "}";
}

std::string ScreenIni(const Show& show) { return Request("GradePc", "ini", R"("acid":)" + Quoted(show.acid)); }

std::string ScreenSwitchPlayer(const Show& show, const std::string& player_id) {
  return Request("GradePc", "switchPlayer",
                 R"("acid":)" + Quoted(show.acid) + R"(,"grade_id":)" + Quoted(show.round) + R"(,"player_id":)" +
                     Quoted(player_id));
}

std::string ScreenStart(const Show& show) {
  return Request("GradePc", "start", R"("acid":)" + Quoted(show.acid) + R"(,"grade_id":)" + Quoted(show.round));
}

std::string JudgeIni(const Show& show, const std::string& judge_id) {
  return Request("GradeH5", "ini", R"("acid":)" + Quoted(show.acid) + R"(,"judges_id":)" + Quoted(judge_id));
}

// Score 19 gives item 0 a "9" and item 1 a "0". Scores ten apart share a set; neighbouring scores
// never do.
std::string ItemScoreOf(std::int64_t score, std::size_t item_index) {
  return std::to_string((score + static_cast<std::int64_t>(item_index)) % 10);
}

std::string JudgeScore(const Show& show, const std::string& judge_id, std::int64_t score) {
  std::string members = R"("acid":)" + Quoted(show.acid) + R"(,"judges_id":)" + Quoted(judge_id) +
                        R"(,"score":)" + Quoted(std::to_string(score));
  if (!show.items.empty()) {
    members += R"(,"itemScore":{)";
    for (std::size_t i = 0; i < show.items.size(); ++i) {
      if (i) members += ",";
      members += Quoted(show.items[i]) + ":" + Quoted(ItemScoreOf(score, i));
    }
    members += "}";
  }
  return Request("GradeH5", "score", members);
}

bool IsRoute(const boost::json::object& msg, const char* class_name, const char* type) {
  // A message without a route object is answered with false, not an exception.
  const auto* route = msg.if_contains("route");
  if (!route || !route->is_object()) return false;
  const auto* c = route->as_object().if_contains("class");
  const auto* t = route->as_object().if_contains("type");
  return c && t && *c == class_name && *t == type;
}

// Makes 1 and "1" read the same, so a check need not care which form the server sends.
std::string Text(const boost::json::value& v) {
  return v.is_string() ? std::string(v.as_string()) : boost::json::serialize(v);
}

}  // namespace grade::reliability
