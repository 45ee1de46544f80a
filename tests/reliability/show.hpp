// The show the reliability cases run: an activity with one round of players, judges and scoring items,
// seeded into a server's database file, and the live channel's messages to drive it.
#pragma once

#include <boost/json/object.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace grade::reliability {

struct Show {
  std::string acid, round;
  std::vector<std::string> players, judges, items;
};

// Seeds through the store layer of this process, then lets go of the file, so that the server is its only
// user again (a crash test must not have a second process keep the WAL index alive).
Show SeedShow(const std::filesystem::path& db_file, int players, int judges, int items);

// {"route":{...},members}: members is the inside of a JSON object, without braces ("" for none).
std::string Request(const std::string& class_name, const std::string& type, const std::string& members);
// A JSON string literal of plain ASCII text.
std::string Quoted(const std::string& text);

std::string ScreenIni(const Show& show);
std::string ScreenSwitchPlayer(const Show& show, const std::string& player_id);
std::string ScreenStart(const Show& show);
std::string JudgeIni(const Show& show, const std::string& judge_id);
// A judge's score with, when the show has items, item i scored (score + i) % 10: a stored item set tells
// which score it was sent with.
std::string JudgeScore(const Show& show, const std::string& judge_id, std::int64_t score);
std::string ItemScoreOf(std::int64_t score, std::size_t item_index);

// Whether a message is of that route; a message's member as text (a string as it is, else its JSON).
bool IsRoute(const boost::json::object& msg, const char* class_name, const char* type);
std::string Text(const boost::json::value& v);

}  // namespace grade::reliability
