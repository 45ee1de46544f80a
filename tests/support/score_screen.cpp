/*
 * Opens a WebSocket connection, sends the request that joins a room, and reads incoming texts
 * until a refresh notice or a pong turns up. The constructor runs Drain, so pushes that come
 * before the pong are consumed before a test calls NextNotice.
 */
#include "support/score_screen.hpp"

#include <chrono>

namespace grade::test {

namespace {
// The type is matched as raw text, spelled as on the wire, so a space after the colon would make
// this false.
bool IsNotice(const std::string& text) { return text.find(R"("type":"refersh")") != std::string::npos; }
}  // namespace

ScoreScreen::ScoreScreen(unsigned short port, const std::string& ini) : client_(std::make_unique<WsClient>(port)) {
  client_->Send(ini);
  Drain();
}

ScoreScreen ScoreScreen::BigScreen(unsigned short port, const std::string& acid) {
  return ScoreScreen(port, R"({"route":{"class":"GradePc","type":"ini"},"acid":")" + acid + "\"}");
}

ScoreScreen ScoreScreen::Judge(unsigned short port, const std::string& acid, const std::string& judges_id) {
  return ScoreScreen(port, R"({"route":{"class":"GradeH5","type":"ini"},"acid":")" + acid + R"(","judges_id":")" +
                               judges_id + "\"}");
}

std::string ScoreScreen::NextNotice() {
  for (int i = 0; i < 50; ++i) {
    auto text = client_->Read(std::chrono::seconds(5));
    if (!text) return "(nothing)";
    if (IsNotice(*text)) return *text;
  }
  return "(no notice among 50 messages)";
}

int ScoreScreen::Drain() {
  client_->Send("ping");
  int notices = 0;
  for (int i = 0; i < 100; ++i) {
    auto text = client_->Read(std::chrono::seconds(5));
    if (!text || *text == "pong") break;
    notices += IsNotice(*text);
  }
  return notices;
}

}  // namespace grade::test
