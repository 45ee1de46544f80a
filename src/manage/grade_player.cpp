#include "manage/grade_player.hpp"
#include "manage/backup.hpp"

#include "host/xlsx_writer.hpp"
#include "http/download.hpp"
#include "http/params.hpp"
#include "manage/common.hpp"
#include "manage/import.hpp"
#include "manage/refresh.hpp"
#include "store/grade_log.hpp"
#include "store/grade_player.hpp"
#include "store/grade_player_info.hpp"

namespace grade::manage {

namespace {
constexpr const char* kNoAcid = "活动id不能为空";
constexpr const char* kNoGrade = "场次id不能为空";
}  // namespace

void GradePlayer::GetList(http::Context& ctx) {
  const std::string acid = http::GetParams(ctx, "acid");
  if (!Require(ctx, acid, kNoAcid)) return;
  const std::string grade_id = http::GetParams(ctx, "grade_id");
  if (!Require(ctx, grade_id, kNoGrade)) return;
  auto result = store::GradePlayer::GetList({{"acid", acid}, {"grade_id", grade_id}}, http::GetParams(ctx, "page"),
                                            http::GetParams(ctx, "limit"));
  if (result.error) LogError(result.error->message);
  http::okReturn(ctx, ToJson(result.list), result.count);
}

void GradePlayer::Detail(http::Context& ctx) {
  const std::string id = http::GetParams(ctx, "id");
  if (!Require(ctx, id, kNoGrade)) return;
  if (auto player = FoundOrEmpty(ctx, store::GradePlayer::Detail(id))) http::okReturn(ctx, ToJson(*player), 0);
}

void GradePlayer::Edit(http::Context& ctx) {
  const std::string acid = http::PostParams(ctx, "acid");
  if (!Require(ctx, acid, kNoAcid)) return;
  const std::string id = http::PostParams(ctx, "id");
  auto fields = http::PostParamToMap(ctx, {"acid", "grade_id", "sort", "img,0", "column_1,0", "column_2,0",
                                           "column_3,0", "column_4,0", "column_5,0"});
  if (!fields) return http::wrongReturn(ctx, fields.error(), nullptr, -1);
  if (!id.empty()) {
    if (auto updated = store::GradePlayer::Edit({{"id", id}}, ToFields(*fields)); !updated)
      StoreFailed(ctx, updated.error());
    else
      http::okReturn(ctx, nullptr, 0);
  } else if (auto created = store::GradePlayer::Create(ToFields(*fields)); !created) {
    StoreFailed(ctx, created.error());
  } else {
    http::okReturn(ctx, ToJson(*created), 0);
  }
  EditRefersh(acid);
}

void GradePlayer::Del(http::Context& ctx) {
  const std::string acid = http::PostParams(ctx, "acid");
  if (!Require(ctx, acid, kNoAcid)) return;
  const std::string id = http::PostParams(ctx, "id");
  if (id.empty()) return http::okReturn(ctx, nullptr, 0);
  // Both steps run whatever the first one's outcome; the first failure is the answer.
  auto players = store::GradePlayer::Del({{"id", id}});
  if (!players) LogError(players.error().message);
  const store::Conditions player_scores{{"player_id", id}};
  auto scores = store::AuditedChange(player_scores, "deleted", Organiser(ctx),
                                     [&] { return store::GradeLog::Del(player_scores); });
  if (!scores) LogError(scores.error().message);
  if (!players) return http::wrongReturn(ctx, players.error().message, nullptr, -1);
  if (!scores) return http::wrongReturn(ctx, scores.error().message, nullptr, -1);
  http::okReturn(ctx, nullptr, 0);
}

void GradePlayer::Clear(http::Context& ctx) {
  const std::string acid = http::PostParams(ctx, "acid");
  if (!Require(ctx, acid, kNoAcid)) return;
  const std::string grade_id = http::PostParams(ctx, "grade_id");
  if (!Require(ctx, grade_id, kNoGrade)) return;
  const store::Conditions round{{"acid", acid}, {"grade_id", grade_id}};
  AutoBackup("clear");
  auto players = store::GradePlayer::Del(round);
  if (!players) LogError(players.error().message);
  // Every score record of the round goes, whoever gave it.
  auto scores = store::AuditedChange(round, "deleted", Organiser(ctx), [&] { return store::GradeLog::Del(round); });
  if (!scores) LogError(scores.error().message);
  if (!players) return http::wrongReturn(ctx, players.error().message, nullptr, -1);
  if (!scores) return http::wrongReturn(ctx, scores.error().message, nullptr, -1);
  http::okReturn(ctx, nullptr, 0);
}

void GradePlayer::XlsxDemo(http::Context& ctx) {
  const std::string grade_id = http::GetParams(ctx, "grade_id");
  if (!Require(ctx, grade_id, "grade_id不能为空")) return;
  const std::string acid = http::GetParams(ctx, "acid");
  if (!Require(ctx, acid, "acid不能为空")) return;
  auto info = store::GradePlayerInfo::Detail(grade_id, acid);
  if (!info) return StoreFailed(ctx, info.error());
  // Empty captions are left out here, while an import maps cells by position.
  std::vector<std::string> titles{"排序"};
  for (const auto* caption : {&info->column_1, &info->column_2, &info->column_3, &info->column_4, &info->column_5})
    if (!caption->empty()) titles.push_back(*caption);
  auto workbook = ToExcel(titles, std::vector<XlsxRow>{});
  if (!workbook) {
    LogError(workbook.error());
    return http::wrongReturn(ctx, workbook.error(), nullptr, -1);
  }
  http::ResponseXls(ctx, std::move(*workbook), "选手导入");
}

void GradePlayer::Import(http::Context& ctx) {
  const std::string acid = http::GetParams(ctx, "acid");
  if (!Require(ctx, acid, "acid不能为空")) return;
  const std::string grade_id = http::GetParams(ctx, "grade_id");
  if (!Require(ctx, grade_id, "grade_id不能为空")) return;
  ImportWorkbook<store::GradePlayer>(ctx, [&](const XlsxCells& row) {
    std::string sort = Cell(row, 0);
    return store::Fields{{"sort", sort.empty() ? std::string("100") : std::move(sort)},
                         {"column_1", Cell(row, 1)},
                         {"column_2", Cell(row, 2)},
                         {"column_3", Cell(row, 3)},
                         {"column_4", Cell(row, 4)},
                         {"column_5", Cell(row, 5)},
                         {"acid", acid},
                         {"grade_id", grade_id},
                         {"img", ""}};
  });
}

}  // namespace grade::manage
