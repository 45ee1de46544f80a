/*
 * Turns a change in an activity into messages for its screens. Each judge has a room of their own
 * and the big screen has one, so telling the judges takes a read of the activity's judges first,
 * while PcRefersh needs only the acid. NoticeRefersh and EditRefersh differ in what a failed read
 * of the judges costs.
 */
#include "manage/refresh.hpp"

#include "host/log.hpp"
#include "show/rooms.hpp"
#include "store/grade_judges.hpp"
#include "store/limits.hpp"
#include "ws/envelope.hpp"
#include "ws/room_contain.hpp"

namespace grade::manage {

namespace {

constexpr std::string_view kType = "refersh";

// All judges of the activity, in the order the terminals list them.
store::ListResult<store::GradeJudges> Judges(std::string_view acid) {
  return store::GradeJudges::GetList({{"acid", acid}}, "1", store::kAllJudgesLimit);
}

void RefershJudges(const std::vector<store::GradeJudges>& judges) {
  for (const auto& judge : judges) refersh(show::H5Room(std::to_string(judge.id)), "GradeH5", kType);
}

}  // namespace

void refersh(const std::string& room_id, std::string_view class_name, std::string_view type) {
  ws::Broadcast(room_id, ws::BuildSuccess(Router{std::string(class_name), std::string(type)}));
}

void RefershAndDismiss(const std::string& room_id, std::string_view class_name, std::string_view type) {
  ws::Dismiss(room_id, ws::BuildSuccess(Router{std::string(class_name), std::string(type)}));
}

void PcRefersh(std::string_view acid) { refersh(show::PcRoom(acid), "GradePc", kType); }

void NoticeRefersh(std::string_view acid) {
  // Read before anything is sent, so that a failure leaves the judges and the big screen alike
  // untold.
  auto judges = Judges(acid);
  if (judges.error) {
    NewLog().Error(judges.error->message, judges.error->message);
    return;
  }
  RefershJudges(judges.list);
  PcRefersh(acid);
}

void EditRefersh(std::string_view acid) {
  H5Refersh(acid);
  PcRefersh(acid);
}

void H5Refersh(std::string_view acid) {
  auto judges = Judges(acid);
  if (!judges.error) RefershJudges(judges.list);
}

}  // namespace grade::manage
