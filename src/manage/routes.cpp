/*
 * Builds the management API's route table. RegisterRoutes ties each path under kPrefix to a
 * handler, and the longer Add also enters the route in the API document, so that what is served
 * and what is described are given in one place. Some handlers are static methods of the record
 * classes; the others are made by ListRecords, RecordDetail, CreateOrUpdate and DeleteWithScores,
 * which take the keys, fields and refresh notice of a route as data. The paths that take files are
 * allowed a large body last, under the same names they were added with.
 */
#include "manage/routes.hpp"
#include "manage/backup.hpp"

#include <string>
#include <vector>

#include "http/api_doc.hpp"
#include "manage/active.hpp"
#include "manage/grade.hpp"
#include "manage/grade_item.hpp"
#include "manage/grade_judges.hpp"
#include "manage/grade_player.hpp"
#include "manage/grade_player_info.hpp"
#include "manage/judge_key.hpp"
#include "manage/test.hpp"
// Score records, settings, appearance, terminal switches, pictures, system.
#include "manage/client_setting.hpp"
#include "manage/grade_audit.hpp"
#include "manage/grade_log.hpp"
#include "manage/grade_log_full.hpp"
#include "manage/grade_log_item.hpp"
#include "manage/grade_setting.hpp"
#include "manage/grade_penalty.hpp"
#include "manage/grade_timer.hpp"
#include "manage/grade_vote.hpp"
#include "manage/grade_skin.hpp"
#include "manage/refresh_notice.hpp"
#include "manage/upload.hpp"
#include "manage/user.hpp"
// The records of the shared handler shapes.
#include "manage/record_routes.hpp"
#include "manage/refresh.hpp"
#include "store/grade.hpp"
#include "store/grade_item.hpp"
#include "store/grade_judges.hpp"
#include "store/grade_log.hpp"
#include "store/grade_log_item.hpp"
#include "store/grade_player.hpp"
#include "store/grade_player_info.hpp"
#include "store/upload.hpp"

namespace grade::manage {

namespace {

// Every HTTP method reaches the handler, so reads and writes are told apart by path alone. Callers
// give the path without the prefix and without a leading slash, as in "grade/edit".
void Add(http::RouteTable& routes, const std::string& path, http::Handler handler) {
  routes.Add(kPrefix + path, http::Methods::kAll, std::move(handler));
}

// A route with its entry in the API document.
void Add(http::RouteTable& routes, const std::string& path, http::Handler handler, std::string summary,
         std::vector<http::ApiParam> params = {}, std::string produces = "application/json") {
  Add(routes, path, std::move(handler));
  http::ApiRoute doc;
  // The prefix is written out here and does not follow kPrefix, which the served path is built
  // from: moving the API means changing both.
  doc.path = "/manage/grade/" + path;
  doc.summary = std::move(summary);
  doc.params = std::move(params);
  doc.produces = std::move(produces);
  http::AddApiDoc(std::move(doc));
}

// Parameters travel in the URL query in plain mode, whatever the method; in the encrypted mode all of them
// travel together as "params".
http::ApiParam Param(std::string name, std::string description, bool required = false) {
  // Required or not, the flag goes into the document only. The refusal of a missing value comes
  // from the handler's own keys or field list, so a parameter that becomes required has to be
  // changed in both places.
  return {.name = std::move(name), .in = "query", .required = required, .description = std::move(description)};
}
http::ApiParam Required(std::string name, std::string description) {
  return Param(std::move(name), std::move(description), true);
}
http::ApiParam FilePart(std::string description) {
  return {.name = "file", .in = "formData", .required = true, .description = std::move(description), .type = "file"};
}

constexpr Key kGrade{"grade_id", "场次id不能为空"};

constexpr const char* kXlsx = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
// The optional reason of an organiser's change to scores, kept in the audit trail.
constexpr const char* kReason = "修改原因（记入审计记录）";

}  // namespace

// The handlers outlive this function. Key holds string views, and a route may hold a pointer to a
// NameRule or a function, so those have to refer to literals or namespace constants, never to a
// local of this function.
void RegisterRoutes(http::RouteTable& routes) {
  // The short form of Add: these two are served but get no entry in the API document.
  Add(routes, "active/test", TestApi::Test);
  Add(routes, "active/html", Active::Html);

  // Activities, rounds, items, captions, players and judges (Active, Grade, GradeItem, GradePlayerInfo,
  // GradePlayer, GradeJudges).
  Add(routes, "active/getList", Active::GetList, "活动列表（最新在前）",
      {Param("status", "时间状态：0 未开始，1 进行中，2 已结束，其他不限"), Param("active_name", "名称包含"),
       Param("limit", "每页条数"), Param("page", "页码，从 1 开始")});
  Add(routes, "active/getRecycle", Active::GetRecycle, "回收站中的活动",
      {Param("limit", "每页条数"), Param("page", "页码，从 1 开始")});
  Add(routes, "active/popRecycle", Active::PopRecycle, "从回收站恢复活动", {Param("acid", "活动id")});
  Add(routes, "active/detail", Active::Detail, "活动详情", {Required("acid", "活动id")});
  Add(routes, "active/create", Active::Create, "创建活动",
      {Required("active_name", "活动名称"), Required("begin_time", "开始时间（Unix 秒）"),
       Required("end_time", "结束时间（Unix 秒）")});
  Add(routes, "active/edit", Active::Edit, "修改活动",
      {Required("acid", "活动id"), Required("active_name", "活动名称"), Required("begin_time", "开始时间（Unix 秒）"),
       Required("end_time", "结束时间（Unix 秒）")});
  Add(routes, "active/del", Active::Del, "活动移入回收站", {Required("acid", "活动id")});
  // Second step of two: the picture goes to upload/img first, and the path from that answer is
  // what img carries here.
  Add(routes, "active/uploadImg", Active::UploadImg, "设置活动图片",
      {Required("acid", "活动id"), Required("img", "图片路径（上传接口返回的 path）")});

  // A client that wants just the number of rounds leaves limit out. Paged hands the empty text to
  // the store, which reports it as a bad limit, IsLimitError recognises the report, and the answer
  // is a success with the count of all matches. Without the flag the same request would get the
  // error.
  Add(routes, "grade/getList", ListRecords({.required = {kAcid}, .count_without_limit = true}, Paged<store::Grade>), "场次列表",
      {Required("acid", "活动id"), Param("page", "页码"), Param("limit", "每页条数")});
  Add(routes, "grade/detail", RecordDetail<store::Grade>({"id", kAcid.missing}), "场次详情", {Required("id", "场次id")});
  // acid is read by CreateOrUpdate itself and still has to be in the field list, because the list
  // is what gets stored: left out, a new round would carry no activity. No refresh is given, so
  // the screens are not told of this edit.
  Add(routes, "grade/edit", CreateOrUpdate<store::Grade>({.fields = {"acid", "name", "sort"}}), "创建（无 id）或修改场次",
      {Required("acid", "活动id"), Param("id", "场次id，留空为创建"), Required("name", "场次名称"),
       Required("sort", "排序")});
  Add(routes, "grade/del", Grade::Del, "删除场次（先自动备份，备份失败则不删除；记入审计记录）",
      {Required("acid", "活动id"), Param("id", "场次id"), Param("reason", "删除原因（记入审计记录）")});

  // Whole passes neither page nor limit on, so whatever the request says of them has no effect
  // here.
  Add(routes, "gradeItem/getList", ListRecords({.required = {kAcid}}, Whole<store::GradeItem>), "评分项列表", {Required("acid", "活动id")});
  Add(routes, "gradeItem/detail", RecordDetail<store::GradeItem>({"id", kAcid.missing}), "评分项详情", {Required("id", "评分项id")});
  // Editable runs once acid is known and before the fields are parsed, so a locked activity is
  // answered with that refusal even when the posted fields are faulty too.
  Add(routes, "gradeItem/edit",
      CreateOrUpdate<store::GradeItem>(
          {.fields = {"acid", "name", "sort", "max_score", "min_score"}, .allowed = GradeItem::Editable}), "创建（无 id）或修改评分项；已有打分数据时拒绝",
      {Required("acid", "活动id"), Param("id", "评分项id，留空为创建"), Required("name", "名称"),
       Required("sort", "排序"), Required("max_score", "最高分"), Required("min_score", "最低分")});
  Add(routes, "gradeItem/del", GradeItem::Del, "删除评分项；已有评分项打分时拒绝",
      {Required("acid", "活动id"), Param("id", "评分项id")});

  Add(routes, "gradePlayerInfo/getList", GradePlayerInfo::GetList, "场次的选手字段名称记录",
      {Required("acid", "活动id"), Required("grade_id", "场次id")});
  Add(routes, "gradePlayerInfo/detail", GradePlayerInfo::Detail, "场次的选手字段名称（没有时创建默认名称）",
      {Required("grade_id", "场次id"), Required("acid", "活动id")});
  // Say round 7 is posted twice without an id: the first call finds no row with grade_id 7 and
  // creates one, the second finds it and edits it, so that the unique index is not hit. A posted
  // id skips the search and edits that record.
  Add(routes, "gradePlayerInfo/edit",
      CreateOrUpdate<store::GradePlayerInfo>(
          {.fields = {"acid", "grade_id", "column_1", "column_2,0", "column_3,0", "column_4,0", "column_5,0"},
           .refresh = EditRefersh,
           .one_live_per = "grade_id"}),
      "创建（无 id；场次已有字段名称时修改它，一个场次只有一条）或修改选手字段名称，并通知屏幕刷新",
      {Required("acid", "活动id"), Param("id", "记录id，留空为创建"), Required("grade_id", "场次id"),
       Required("column_1", "字段 1 名称"), Param("column_2", "字段 2 名称"), Param("column_3", "字段 3 名称"),
       Param("column_4", "字段 4 名称"), Param("column_5", "字段 5 名称")});

  const std::vector<http::ApiParam> player_columns{Param("column_1", "字段 1"), Param("column_2", "字段 2"),
                                                   Param("column_3", "字段 3"), Param("column_4", "字段 4"),
                                                   Param("column_5", "字段 5")};
  // The keys are tested in this order, so a request with neither is told about the activity. Both
  // become conditions: only players that match the activity and the round are listed.
  Add(routes, "gradePlayer/getList", ListRecords({.required = {kAcid, kGrade}, .count_without_limit = true}, Paged<store::GradePlayer>), "场次的选手列表（按排序）",
      {Required("acid", "活动id"), Required("grade_id", "场次id"), Param("page", "页码"), Param("limit", "每页条数")});
  Add(routes, "gradePlayer/detail", RecordDetail<store::GradePlayer>({"id", kGrade.missing}), "选手详情", {Required("id", "选手id")});
  std::vector<http::ApiParam> player_edit{Required("acid", "活动id"), Param("id", "选手id，留空为创建"),
                                          Required("grade_id", "场次id"), Required("sort", "排序"),
                                          Param("img", "照片路径")};
  player_edit.insert(player_edit.end(), player_columns.begin(), player_columns.end());
  // column_1 is optional in the field list, yet a blank one is refused: the ",0" leaves the test
  // to kPlayerName, whose own message is the answer. IsBlank counts white space, so a column_1 of
  // ideographic spaces is refused like an empty one.
  Add(routes, "gradePlayer/edit",
      CreateOrUpdate<store::GradePlayer>({.fields = {"acid", "grade_id", "sort", "img,0", "column_1,0", "column_2,0",
                                                     "column_3,0", "column_4,0", "column_5,0"},
                                          .refresh = EditRefersh,
                                          .name = &kPlayerName}), "创建（无 id）或修改选手，并通知屏幕刷新", player_edit);
  // For id 12 the score records with player_id 12 are audited and deleted with the player, in one
  // transaction. An empty id is a success that deletes nothing, which is why id is not marked
  // required. No refresh follows; the page asks for it with refresh/notice.
  Add(routes, "gradePlayer/del", DeleteWithScores<store::GradePlayer>("player_id"), "删除选手及其打分记录",
      {Required("acid", "活动id"), Param("id", "选手id")});
  Add(routes, "gradePlayer/clear", GradePlayer::Clear, "清空场次的选手及场次的全部打分记录",
      {Required("acid", "活动id"), Required("grade_id", "场次id")});
  Add(routes, "gradePlayer/xlsxDemo", GradePlayer::XlsxDemo, "下载选手导入模板（选手导入.xlsx）",
      {Required("grade_id", "场次id"), Required("acid", "活动id")}, kXlsx);
  // The same path stands in the list of large bodies at the end of this function. Renaming it here
  // alone would leave uploads of workbooks under the small limit.
  Add(routes, "gradePlayer/import", GradePlayer::Import,
      "从表格导入选手（每个工作表跳过第 1 行，全空的行略过）：字段 1 为空的行使整个导入被拒绝并指明该行",
      {Required("acid", "活动id"), Required("grade_id", "场次id"), FilePart("xlsx 表格")});

  Add(routes, "gradeJudges/getList", ListRecords({.required = {kAcid}, .count_without_limit = true}, Paged<store::GradeJudges>), "活动的评委列表",
      {Required("acid", "活动id"), Param("page", "页码"), Param("limit", "每页条数")});
  Add(routes, "gradeJudges/detail", RecordDetail<store::GradeJudges>({"id", kGrade.missing}), "评委详情", {Required("id", "评委id")});
  Add(routes, "gradeJudges/edit",
      // A new judge's terminal is told as well: the judges are read after the write.
      CreateOrUpdate<store::GradeJudges>(
          {.fields = {"acid", "sort", "img,0", "info"}, .refresh = EditRefersh, .name = &kJudgeName}), "创建（无 id）或修改评委，并通知屏幕刷新",
      {Required("acid", "活动id"), Param("id", "评委id，留空为创建"), Required("sort", "排序"),
       Param("img", "照片路径"), Required("info", "评委名称")});
  // Differs from deleting a player in the record type and the column: id 5 here takes the records
  // whose judges_id is 5, whichever player they score.
  Add(routes, "gradeJudges/del", DeleteWithScores<store::GradeJudges>("judges_id"), "删除评委及其打分记录",
      {Required("acid", "活动id"), Param("id", "评委id")});
  Add(routes, "gradeJudges/clear", GradeJudges::Clear, "清空活动的评委及活动的全部打分记录",
      {Required("acid", "活动id")});
  Add(routes, "gradeJudges/xlsxDemo", GradeJudges::XlsxDemo, "下载评委导入模板（评委数据.xlsx）", {}, kXlsx);
  // The -11 in the text is kNeedsConfirm. It stands inside a literal, so a change of the constant
  // has to be carried over by hand.
  Add(routes, "gradeJudges/import", GradeJudges::Import,
      "从表格导入评委（每个工作表跳过第 1 行，全空的行略过）：评委名称为空的行使整个导入被拒绝并指明该行；"
      "与表中其他行或本活动已有评委重名时，不带 confirm=1 则答 code -11 与重名名单（data.duplicates），什么都不导入",
      {Required("acid", "活动id"), FilePart("xlsx 表格"), Param("confirm", "1：已确认重名的评委仍要导入")});
  Add(routes, "judgeKey/getList", JudgeKey::GetList, "活动评委的私有密钥（评委链接和二维码携带；仅管理员可见）",
      {Required("acid", "活动id")});
  Add(routes, "judgeKey/renew", JudgeKey::Renew, "为评委换新密钥：旧链接立即失效，该评委的评委端收到刷新通知",
      {Required("id", "评委id")});

  // Score records, settings, appearance, terminal switches, pictures and system (GradeLog, GradeLogItem,
  // GradeSetting, GradeSkin, ClientSetting, Upload, User).
  Add(routes, "gradeLog/getList",
      // Only the settings read reports an error, and the listing has logged it.
      ListRecords({.required = {kAcid},
                   .filters = {"grade_id", "player_id", "judges_id", "keyword"},
                   .failure = ListFailure::kAnsweredAsIs},
                  store::GradeLog::GetList2), "打分记录列表（最新在前），可按场次、选手、评委、关键字筛选",
      {Required("acid", "活动id"), Param("grade_id", "场次id"), Param("player_id", "选手id"),
       Param("judges_id", "评委id"), Param("keyword", "选手字段包含（每页 10000 条时不筛选）"), Param("page", "页码"),
       Param("limit", "每页条数")});
  Add(routes, "gradeLog/detail", RecordDetail<store::GradeLog>({"id", kGrade.missing}), "打分记录详情", {Required("id", "打分记录id")});
  Add(routes, "gradeLog/edit", GradeLog::Edit,
      "修改打分记录的总分，并通知屏幕刷新。总分须在活动的范围内、小数位不超过活动的设置，总分自动计算时须等于该记录各评分项之和；"
      "否则答 code -10 与原因，什么都不改。score 为空时存空分数",
      {Required("acid", "活动id"), Required("id", "打分记录id"), Param("score", "总分"), Param("reason", kReason)});
  Add(routes, "gradeLog/del", GradeLog::Del, "删除一条打分记录（评分项打分保留），并通知屏幕刷新",
      {Required("acid", "活动id"), Param("id", "打分记录id"), Param("reason", kReason)});
  Add(routes, "gradeLog/clear", GradeLog::Clear, "清空场次的全部打分记录（评分项打分保留），并通知屏幕刷新",
      {Required("acid", "活动id"), Required("grade_id", "场次id"), Param("reason", kReason)});
  Add(routes, "backup/download", Backup::Download, "下载数据库的一致副本（评分进行中也可）", {},
      "application/vnd.sqlite3");
  Add(routes, "backup/getList", Backup::GetList, "自动备份列表（最新在前）：名称、大小、时间");
  Add(routes, "backup/file", Backup::File, "下载一份自动备份", {Required("name", "备份名称")},
      "application/vnd.sqlite3");
  // The source is either an uploaded file or the name of an automatic backup, so name cannot be
  // marked required, and the file part is described in the summary.
  Add(routes, "backup/restore", Backup::Restore,
      "恢复数据库：上传备份（multipart 字段 file）或指定自动备份名称；只取本系统各表的数据（缺列的文件拒绝），"
      "先自动备份当前数据库（备份失败则不恢复），保留此后的审计记录并记入一条恢复记录，恢复后通知所有屏幕刷新",
      {Param("name", "自动备份名称（不上传文件时）"), Param("reason", "恢复原因（记入审计记录）")});
  Add(routes, "gradeAudit/getList", GradeAudit::GetList, "打分变更审计记录（最新在前），可按场次、选手、评委、时间筛选",
      {Required("acid", "活动id"), Param("grade_id", "场次id"), Param("player_id", "选手id"),
       Param("judges_id", "评委id"), Param("from", "起始时间（Unix 秒）"), Param("to", "截止时间（Unix 秒）"),
       Param("page", "页码"), Param("limit", "每页条数")});
  // Takes the filters of gradeAudit/getList without page and limit. A filter added to one belongs
  // in the other too, or the exported file no longer matches the list on the page.
  Add(routes, "gradeAudit/export", GradeAudit::Export, "导出审计记录（审计记录.xlsx，最新 10000 条）",
      {Required("acid", "活动id"), Param("grade_id", "场次id"), Param("player_id", "选手id"),
       Param("judges_id", "评委id"), Param("from", "起始时间（Unix 秒）"), Param("to", "截止时间（Unix 秒）")},
      kXlsx);
  Add(routes, "gradeLog/rank", GradeLog::Rank, "场次排名", {Required("acid", "活动id"), Required("grade_id", "场次id")});
  Add(routes, "gradeLog/exportRank", GradeLog::ExportRank, "导出场次排名（选手排名.xlsx）",
      {Required("grade_id", "场次id"), Required("acid", "活动id")}, kXlsx);
  Add(routes, "gradeLog/exportGetList", GradeLog::ExportGetList, "导出场次最新 10000 条打分记录（详细记录.xlsx）",
      {Required("grade_id", "场次id"), Required("acid", "活动id")}, kXlsx);
  Add(routes, "gradeLog/exportFull", GradeLogFull::ExportFull,
      "导出完整成绩表（完整成绩表.xlsx）：每位选手各评委的分数、评分项打分和最终得分，以及全部打分记录；已删除的场次也可导出",
      {Required("grade_id", "场次id"), Required("acid", "活动id")}, kXlsx);
  // The ids answered here are what gradeLog/keptRank and gradeLog/exportFull take as grade_id for
  // a round that has been deleted.
  Add(routes, "gradeLog/keptRounds", GradeLogFull::KeptRounds, "已删除但仍有打分记录的场次（id、name、records）",
      {Required("acid", "活动id")});
  Add(routes, "gradeLog/keptRank", GradeLogFull::KeptRank, "场次排名（每行另有 num：该选手的打分记录数），已删除的场次也可查询",
      {Required("acid", "活动id"), Required("grade_id", "场次id")});
  Add(routes, "gradeLogItem/getList",
      ListRecords({.required = {kAcid, {"grade_log_id", "打分记录id不能为空"}}},
                  Whole<store::GradeLogItem>), "打分记录的评分项打分",
      {Required("acid", "活动id"), Required("grade_log_id", "打分记录id")});
  Add(routes, "gradeLogItem/edit", GradeLogItem::Edit,
      "修改评分项打分并按其精确小数和重算总分，并通知屏幕刷新（仅加密模式：item_score 为对象）。"
      "每项须为本活动的评分项、在该项范围内、小数位不超过活动的设置，算出的总分须在总分范围内；否则答 code -10 与原因，什么都不改",
      {Required("acid", "活动id"), Required("grade_log_id", "打分记录id"),
       Required("item_score", "评分项id 到分数的对象，如 {\"3\":8.5}"), Param("reason", kReason)});

  Add(routes, "gradeSetting/detail", GradeSetting::Detail, "活动的打分设置（没有时创建默认设置）",
      {Required("acid", "活动id")});
  Add(routes, "gradeSetting/edit", GradeSetting::Edit, "修改打分设置，已有打分记录时不能修改 mode；并通知屏幕刷新",
      {Required("acid", "活动id"), Param("symbol", "标识"), Required("score_rule", "计分规则：0 去掉最高最低各 trim_count 个后平均，1 平均，3 中位数，其他 求和"),
       Param("judges_rate", "评委占比"), Param("viewer_rate", "观众占比"), Required("round_num", "保留小数位数"),
       Required("on_auto_score", "开关"), Required("mode", "模式"), Required("max_score", "最高分"),
       Required("min_score", "最低分"), Required("on_update_score", "开关"), Required("on_auto_grade", "开关"),
       Param("trim_count", "规则 0 去掉的最高分和最低分各几个（1 到 20，不给时不变）")});
  // The id answered with each deduction is the one gradePenalty/del takes to withdraw it.
  Add(routes, "gradePenalty/getList", GradePenalty::GetList,
      "场次的扣分（按添加顺序）：id、player_id、points 扣分、reason 原因、create_time",
      {Required("acid", "活动id"), Required("grade_id", "场次id")});
  Add(routes, "gradePenalty/add", GradePenalty::Add,
      "给选手的场次成绩扣分（在计分规则和观众占比之后扣除），记入变更记录；并通知屏幕刷新",
      {Required("acid", "活动id"), Required("grade_id", "场次id"), Required("player_id", "选手id"),
       Required("points", "扣分，大于 0 的数字"), Required("reason", "原因")});
  Add(routes, "gradePenalty/del", GradePenalty::Del, "撤销一条扣分，记入变更记录；并通知屏幕刷新",
      {Required("acid", "活动id"), Required("id", "扣分id"), Param("reason", "撤销原因")});
  Add(routes, "gradeTimer/overtime", GradeTimer::Overtime,
      "场次的超时记录：timer_seconds 活动的每位选手限时（0 为不计时），list 每位超时选手的 limit_seconds 限时、"
      "used_seconds 用时和 note 说明文字（只作备注，不改变成绩）",
      {Required("acid", "活动id"), Required("grade_id", "场次id")});
  Add(routes, "gradeVote/setting", GradeVote::Setting,
      "观众投票设置：audience_vote 1 开启（排名按评委占比与观众占比加权），audience_qr 1 大屏在开放打分时显示投票二维码",
      {Required("acid", "活动id")});
  Add(routes, "gradeVote/editSetting", GradeVote::EditSetting,
      "修改观众投票设置（未给的不变）；已有打分记录或投票时不能修改 audience_vote；并通知屏幕刷新",
      {Required("acid", "活动id"), Param("audience_vote", "1 开启，0 关闭"), Param("audience_qr", "1 显示，0 隐藏")});
  // The thresholds in the text describe what store::FindBurst applies; a change there has to be
  // repeated here by hand.
  Add(routes, "gradeVote/getList", GradeVote::GetList,
      "场次每位选手的观众投票：votes 投票次数（含同一设备改票），devices 设备数，addresses 地址数，average 平均分，"
      "burst 刷票嫌疑（某一分钟内至少 5 票来自同一地址，或至少 10 票来自两个地址且占该选手全部票数的一半以上时为说明文字，"
      "否则为空串）",
      {Required("acid", "活动id"), Required("grade_id", "场次id")});
  Add(routes, "gradeSetting/getDiyCss", GradeSetting::GetDiyCss, "自定义样式（pc 与 h5）", {Required("acid", "活动id")});
  // A sheet that is left out is emptied, so a client that changes one of the two has to send the
  // other along.
  Add(routes, "gradeSetting/editDiyCss", GradeSetting::EditDiyCss, "修改自定义样式（未给的写为空）",
      {Required("acid", "活动id"), Param("pc", "大屏样式表"), Param("h5", "评委端样式表")});
  // cate is not marked required because an unknown one is no error here: it is answered with null.
  Add(routes, "gradeSkin/detail", GradeSkin::Detail,
      "外观设置：cate 1 大屏打分页，2 大屏排名页，3 评委打分页，4 评委排名页（没有时创建默认；其他 cate 为 null）",
      {Required("acid", "活动id"), Param("cate", "类型 1-4")});
  // Only the judges' pages, cate 3 and 4, are refreshed by the edit itself; after cate 1 or 2 the
  // page sends refresh/notice.
  Add(routes, "gradeSkin/edit", GradeSkin::Edit,
      "修改外观设置（字段随 cate；cate 1 还需 create_time、update_time）；cate 3、4 通知评委端刷新",
      {Required("acid", "活动id"), Required("cate", "类型 1-4"), Required("id", "记录id"),
       Param("bg_horizontal", "横屏背景图"), Param("bg_vertical", "竖屏背景图（cate 3、4）")});
  // The counterpart of the routes above that pass no refresh, such as grade/edit, gradeItem/edit
  // and the two made by DeleteWithScores: the page calls it after them.
  Add(routes, "refresh/notice", RefreshNotice::Notice, "通知活动的评委端和大屏重新读取（不修改数据）",
      {Required("acid", "活动id")});
  Add(routes, "clientSetting/detail", ClientSetting::Detail, "终端开关设置（没有时创建默认）");
  Add(routes, "clientSetting/edit", ClientSetting::Edit, "修改终端开关设置",
      {Required("id", "记录id"), Required("client_name_on", "显示名称"), Required("netstatus_on", "显示网络状态"),
       Required("backbutton_on", "返回按钮"), Required("backbutton_border_on", "返回按钮边框"),
       Required("backbutton_color", "返回按钮颜色"), Required("refreshbutton_on", "刷新按钮"),
       Required("refreshbutton_border_on", "刷新按钮边框"), Required("refreshbutton_color", "刷新按钮颜色")});
  // The parameter is written out because FilePart fixes the name "file", while this upload arrives
  // in the field "img".
  Add(routes, "upload/img", Upload::Img, "上传图片（multipart 字段 img）",
      {{.name = "img", .in = "formData", .required = true, .description = "图片文件", .type = "file"}});
  // With no required key and no filter the conditions stay empty, so the pictures of all
  // activities are listed. count_without_limit is off: a request without a numeric limit gets the
  // error, unlike grade/getList.
  Add(routes, "upload/getList", ListRecords({}, Paged<store::Upload>), "图片库（最新在前）", {Param("page", "页码"), Param("limit", "每页条数")});
  Add(routes, "upload/del", Upload::Del, "从图片库删除（文件保留）", {Required("id", "图片id")});
  Add(routes, "user/exit", User::Exit, "结束服务进程（状态码 1，无应答）");
  Add(routes, "user/lastVersion", User::LastVersion, "向官方服务查询最新版本（不可达时 data 为 null）",
      {Param("platform", "平台"), Param("type", "类型")});

  // The routes that take files keep the large body limit; the rest take forms of a few KiB.
  for (const char* path : {"upload/img", "gradePlayer/import", "gradeJudges/import", "backup/restore"})
    routes.AllowLargeBody(std::string(kPrefix) + path);
}

}  // namespace grade::manage
