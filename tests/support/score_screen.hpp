// A live screen for end-to-end tests of refresh notices: a WebSocket connection that joined its room (a big
// screen of an activity, or a judge terminal), reading the notices among the show's own pushes.
#pragma once

#include <memory>
#include <string>

#include "support/clients.hpp"

namespace grade::test {

class ScoreScreen {
 public:
  static ScoreScreen BigScreen(unsigned short port, const std::string& acid);
  // The activity must be open on a big screen first: judge terminals follow it.
  static ScoreScreen Judge(unsigned short port, const std::string& acid, const std::string& judges_id);

  // The next refresh notice, skipping other pushes; "(nothing)" when none comes in time.
  std::string NextNotice();
  // Reads until the connection answers a ping, so that everything pushed before is consumed; the number
  // of refresh notices among it.
  int Drain();

 private:
  ScoreScreen(unsigned short port, const std::string& ini);
  std::unique_ptr<WsClient> client_;
};

// The notices as the two kinds of screen receive them.
inline const std::string kJudgeNotice =
    R"({"code":0,"count":0,"msg":"success","data":null,"route":{"class":"GradeH5","type":"refersh"}})";
inline const std::string kBigScreenNotice =
    R"({"code":0,"count":0,"msg":"success","data":null,"route":{"class":"GradePc","type":"refersh"}})";

}  // namespace grade::test
