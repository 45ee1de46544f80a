/*
 * Builds the API description as one JSON text from a process-wide registry of routes. Handlers'
 * registration code passes entries to AddApiDoc, which stores them by path, and a few fixed
 * entries are put in when the registry is first used. ReadDoc walks the registry under its mutex,
 * turns each route into one operation object per HTTP method, and adds the general fields taken
 * from SwaggerInfo. Nothing is cached, so a route added after one ReadDoc call appears in the
 * next.
 */
#include "http/api_doc.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include <map>
#include <mutex>

#include "host/version.hpp"

namespace grade::http {

namespace json = boost::json;

// The general part of the document. Adjacent string literals join with nothing between them, so a
// line break shows in the viewer only where the text has \n. The limits and reply codes quoted in
// the description are prose: editing them here changes what readers see and not what the server
// does, so keep them in step with the handlers. ReadDoc leaves out the host while it is empty but
// writes the schemes even when there are none, as an empty array.
const SwaggerSpec SwaggerInfo{
    .version = "1.0",
    .host = "",
    .base_path = "/api/v1",
    .schemes = {},
    .title = "现场评分系统接口",
    .description = "管理页面使用的活动、场次、选手、评委、打分记录与设置接口。\n"
                   "管理接口接受任意 HTTP 方法；参数可放在查询串、表单或 JSON 请求体中，"
                   "回复为 {code, count, msg, data, route}，code 为 0 表示成功。\n"
                   "WebSocket /grade 上评委的 GradeH5/score 可另带三个可选成员：grade_id 与 player_id（评委打分时所见的"
                   "场次与选手）和 score_id（终端为每次打分生成的唯一文本）。grade_id 或 player_id 与当前不符时不保存，"
                   "只回复发送者 code -7、msg \"选手已切换，分数未保存\"，data 为当前的 {grade_id, player_id}；"
                   "同一评委已保存过的 score_id 不再保存，只向发送者回复当前保存的记录（不再推送大屏）；"
                   "带 score_id 的分数推送在 data 中带回 score_id。\n"
                   "评委命令（GradeH5/ini、GradeH5/score）的 judges_id 须按十进制整数书写（只有数字，无符号、前导零与空白），"
                   "并须为当前活动（大屏打开的活动）未删除的评委，否则回复 code -9（如 \"评委id无效\"、\"评委不属于当前活动\"），"
                   "什么都不做。分数须为十进制数（可带 \"-\" 与小数点），在活动的总分范围内（打分模式为按评分项且有评分项时为"
                   "各评分项范围之和，否则为设置的 min_score 至 max_score），小数位不超过设置的 round_num（至多 6）；"
                   "itemScore 为对象时每项须为本活动的评分项且在该项范围内；总分自动计算（on_auto_score 为 1）且按评分项打分时，"
                   "总分须等于所给各项之和（按十进制精确比较）。不符时回复 code -10 与原因（如 \"分数超出范围 0–100\"、"
                   "\"分数最多 2 位小数\"、\"总分须等于各评分项之和 17.5\"），不保存、不推送。score 为空串时照旧保存空分数；"
                   "itemScore 不是对象时照旧清除该记录的评分项打分。管理接口 gradeLog/edit、gradeLogItem/edit 的更正遵守同样的规则，"
                   "不符时同样回复 code -10。\n"
                   "评委状态（新增）：任一连接发送 {route: {class: \"GradePc\", type: \"judgeStatus\"}, acid} 即得到该活动的当前评委状态"
                   "（只回复发送者），此后评委进入或离开评委房间、打分，以及大屏开场、切换场次或选手、开始或结束评分时，"
                   "服务器向该活动的大屏房间和状态房间推送 GradePc/judgeStatus（每个活动每秒至多 4 次，其间的变化合并在下一次中）；"
                   "已在该活动大屏房间中的大屏留在原房间，其他连接（如管理页）进入该活动的状态房间。没有人请求过的活动不推送。"
                   "data 为 {acid, live（是否为评委当前服务的活动）, grade_id, player_id, pause, judges, scored, total}："
                   "judges 按评委列表顺序，每项为 {judges_id, info, devices（评委房间中的终端数）, "
                   "signed_in（本次启动以来是否以该评委登录过）, scored（是否已给当前选手打分）, "
                   "last_time（该评委最后一条命令的 Unix 秒，无则 0）}，scored 为已打分评委数，total 为评委数。\n"
                   "观众投票（新增，活动的 audience_vote 为 1 时生效，见 gradeVote/*）：观众手机使用 class \"GradeAudience\"，"
                   "不进入评委房间。device {token?}：token 签名有效且是发给当前网络地址的时回复同一设备，否则分配新设备，data 为 {device_id, token}"
                   "（页面保存 token，并写入 Cookie grade_device；换了网络地址的手机需要新设备）；受信任地址之外，"
                   "每个地址在每个活动中每小时至多分配 GRADE_AUDIENCE_DEVICES_PER_HOUR 个（默认 3）新设备，超出回复 code 429；"
                   "投票只对发给该地址的设备计入。stage {token?}：进入该活动的观众房间，"
                   "data 为 {acid, grade_id, player_id, pause, vote, open（是否可投票）, scale {min, max}, player（选手的 id、img、"
                   "column_1 至 column_5）, my_score（本设备对当前选手的投票，无则空串）}，没有活动时为 null；大屏开场、切换、"
                   "开始或结束评分时向观众房间推送 GradeAudience/stage。vote {player_id, score, token, acid?, grade_id?}："
                   "每台设备对每位选手一票，再次投票替换前一票；score 为 scale 范围内的整数（总分范围不超过 10 档时即为该范围，"
                   "否则 1 至 10）；选手已不在台上时回复 code -7、msg \"选手已不在台上，投票未计入\"，data 为当前的 "
                   "{grade_id, player_id}；评分未开放时回复 \"当前未开放投票\"；受信任地址之外每个地址每分钟至多 30 次，"
                   "超出回复 code 429。投票随评委评分成批写入（至多每 250 毫秒一批），写入磁盘后才回复 data {player_id, score}。大屏发送 GradePc/audience {acid} 得到当前"
                   "选手的观众结果，此后投票或舞台变化时向大屏房间推送（每个活动每秒至多 4 次）："
                   "{acid, grade_id, player_id, vote, qr, count, average, audience_total（换算到总分范围的平均分）, scale}。"
                   "投票开启时，排名（GradePc/rank、GradeH5/rank、GradePc/total、gradeLog/rank）的 total 为 评委成绩×judges_rate/100 + "
                   "观众平均分换算到 min_score 至 max_score ×viewer_rate/100，按其重新排序，每行在原有成员之后另有 judges_total、"
                   "audience_total、audience_count；选手排名.xlsx 在原有各列之后另有“评委成绩”“观众成绩”两列。"
                   "\n场次结果（新增，各排名与导出同源）：GradePc/rank、GradeH5/rank、GradePc/total、gradeLog/rank、"
                   "gradeLog/keptRank 的每行在原有成员之后另有 scores（评委打分记录数）、needed（按计分规则还需的评分数，"
                   "已有成绩为 0）、state（scored 已有成绩、needs 还需评分、unscored 未评分）；整个场次的排名另有 place"
                   "（显示的名次：显示相同的成绩并列，取并列中的第一名次）和 tied（是否并列）。投票开启时，尚无评委成绩的选手"
                   "排在有成绩的选手之后。大屏的 ini/switchGrade/switchPlayer 推送另有 result（台上选手的结果行，无则 null）和 "
                   "vote（投票是否计入排名），评委端 GradeH5/ini 另有 vote，GradePc/judgeStatus 另有 result。"
                   "计分规则（新增）：score_rule \"3\" 为各评委分数的中位数；score_rule \"0\" 去掉最高分和最低分各 trim_count 个"
                   "（打分设置的新增成员，默认 1）后取平均，至少需要 2×trim_count+1 个评分。扣分（新增）：场次有扣分时，"
                   "上述各排名的每行另有 penalty（该选手扣分合计，按小数位数格式化，无扣分为 \"0\"），total 为计分规则"
                   "（及观众占比）之后减去扣分的结果；完整成绩表.xlsx 在“最终得分”之前另有“扣分”列。没有扣分的场次各排名和导出不变。\n"
                   "大屏选项（新增）：GradePc/screenOptions {acid, strip?, reveal?（\"0\" 或 \"1\"）, seed?, advance?, grade_id?, "
                   "player_id?}：评委状态条和逐步揭晓属于活动，由服务器保存在内存中；seed 为 \"1\" 时只在本次启动后尚未选择过时生效；"
                   "advance 为 \"1\" 且 grade_id、player_id 为最近一次结束评分的选手时揭晓下一步。每次都向该活动的大屏房间推送"
                   "（不在房间中的发送者另得回复）data {acid, chosen, strip, reveal, step {grade_id, player_id, step}}；"
                   "该活动开启逐步揭晓时，GradePc/start 结束当前选手的评分前先推送该选手 step 为 0 的揭晓进度。\n"
                   "外观（新增，无需管理员登录，只读）：GradeH5/getLook {acid, page（\"pc\" 大屏或 \"h5\" 评委端）} 回复 "
                   "{acid, active_name, main, rank}，main、rank 为该页面打分页和排名页的外观记录（只含背景、字号、颜色、粗细）；"
                   "活动不存在时回复 \"活动不存在\"。评委端 GradeH5/ini 的 data 另有 scored（当前选手已有的评委评分数）, "
                   "grade_gone（当前场次已删除时为 \"1\"）。\n"
                   "颁奖（新增）：GradePc/awards {acid, action?（start、next、back、end）, grade_id?, places?（1–50）}："
                   "start 打开一个场次的颁奖（先显示标题），next/back 揭晓或收回一个名次（并列者同一步），end 结束；"
                   "向大屏房间推送 data {acid, active, grade_id, grade_name, activity, places, step, steps, shown}，"
                   "向发送者和颁奖观察者另推送含 next（下一步将揭晓的名次）的同一内容。"
                   "公开成绩（新增，无需登录）：GradeAudience/results {acid?} 加入该活动的成绩房间并回复 {acid, activity, "
                   "grade_id, grade_name, rows, hidden, stage, awards}，只含大屏已显示的成绩（逐步揭晓或颁奖尚未揭晓的"
                   "选手不在 rows 中，只计入 hidden），此后有变化时推送 GradeAudience/results。\n"
                   "表演计时（新增）：GradePc/timer {acid, action?（set、start、stop、reset）, seconds?（0–3600，0 为不计时）}："
                   "选手上台（switchGrade/switchPlayer）时开始，开始评分时停止，超时记入该选手的场次（gradeTimer/overtime）；"
                   "向大屏房间、评委房间和发送者推送 GradePc/timer {acid, seconds, grade_id, player_id, running, elapsed_ms, "
                   "overtime}；评委端以 GradeH5/timer {acid} 读取同一内容。",
};

namespace {

// Fills an ApiRoute by name, leaving params and tag empty. The tag is then derived from the path
// by TagOf, and the operation is written without a parameters member.
ApiRoute Route(std::string path, std::string summary, std::vector<std::string> methods = {"get", "post"},
               std::string produces = "application/json") {
  ApiRoute route;
  route.path = std::move(path);
  route.summary = std::move(summary);
  route.methods = std::move(methods);
  route.produces = std::move(produces);
  return route;
}

// The documented routes and the mutex that guards them. The constructor fills the map without
// locking, because it runs inside the initialisation of the static in Routes, which other threads
// wait for. A later AddApiDoc call with one of these paths replaces the entry made here.
struct Registry {
  Registry() {
    // Routes whose handlers have no registration code of their own to document them.
    for (auto& route : {Route("/manage/grade/active/test", "测试接口：回复状态 200，空内容"),
                        Route("/manage/grade/active/html", "测试页面：回复一段固定的 HTML", {"get", "post"},
                              "text/html"),
                        Route("/draw/test", "抽签插件测试：回复一条固定的示例记录", {"get"})})
      routes.emplace(route.path, route);
  }
  std::mutex mutex;
  // An ordered map, so the document lists paths in the same order whatever order they were
  // registered in.
  std::map<std::string, ApiRoute> routes;  // by path
};

// A function-local static is built on first use, so routes may be registered even during the
// static initialisation of another source file. Callers must lock the registry's mutex before
// touching its routes.
Registry& Routes() {
  static Registry registry;
  return registry;
}

// The name the viewer groups a route under: the explicit tag if there is one, otherwise the path
// segment before the last. For "/draw/test" the last slash is at 5 and the one before it at 0, so
// the result is the 4 characters from 1, "draw".
std::string TagOf(const ApiRoute& route) {
  if (!route.tag.empty()) return route.tag;
  auto last = route.path.find_last_of('/');
  // A path with no slash, or with its only slash in front such as "/test", has no segment before
  // the last. The check for 0 also keeps last - 1 below from wrapping round to the largest value,
  // which would search from the end again.
  if (last == std::string::npos || last == 0) return "default";
  // Without an earlier slash this is npos, and the unsigned arithmetic below still works out: for
  // "a/b" the start wraps to 0 and the length to 1, giving "a".
  auto before = route.path.find_last_of('/', last - 1);
  return route.path.substr(before + 1, last - before - 1);
}

// One method's entry under a path. It reads the route alone and takes no lock, so the caller must
// keep the route from changing meanwhile, as ReadDoc does by holding the registry's mutex.
json::object Operation(const ApiRoute& route) {
  json::object op;
  op["tags"] = json::array{json::string(TagOf(route))};
  op["summary"] = route.summary;
  // Set once a parameter is sent in the form body; a single one is enough for the operation to
  // declare the form content types.
  bool has_form = false;
  json::array params;
  for (const auto& p : route.params) {
    has_form = has_form || p.in == "formData";
    json::object param;
    param["type"] = p.type;
    param["description"] = p.description;
    param["name"] = p.name;
    param["in"] = p.in;
    // Path parameters are always required in this document format.
    param["required"] = p.required || p.in == "path";
    params.push_back(std::move(param));
  }
  // Both form encodings are offered because Context reads fields from either. A route with only
  // query, path or header parameters gets no consumes member.
  if (has_form) op["consumes"] = json::array{"application/x-www-form-urlencoded", "multipart/form-data"};
  op["produces"] = json::array{json::string(route.produces)};
  if (!params.empty()) op["parameters"] = std::move(params);
  // The format wants at least one response for an operation. Failures reported through the code
  // member of the reply envelope are described in the general text instead.
  op["responses"] = json::object{{"200", json::object{{"description", "OK"}}}};
  return op;
}

}  // namespace

void AddApiDoc(ApiRoute route) {
  auto& registry = Routes();
  std::lock_guard lock(registry.mutex);
  // The key is copied out first, since the route, its path included, is moved into the map in the
  // same call that takes the key.
  auto path = route.path;
  registry.routes.insert_or_assign(std::move(path), std::move(route));
}

// Builds the whole document anew on each call. The lock covers only the walk over the routes; the
// rest uses constant data and local objects, so serialising the text does not hold up
// registration.
std::string ReadDoc() {
  json::object paths;
  {
    auto& registry = Routes();
    std::lock_guard lock(registry.mutex);
    for (const auto& [path, route] : registry.routes) {
      json::object item;
      // The method names become member names as they stand, which is why they must be lower case.
      // A route with the default methods gets two equal operations, "get" and "post"; one with an
      // empty list would leave an empty object under its path.
      for (const auto& method : route.methods) item[method] = Operation(route);
      paths[path] = std::move(item);
    }
  }
  // "version" is the API's own; the program's version is added to the text the viewer shows and as an
  // extension member for tools.
  const std::string program_version(ProgramVersion());
  // The program version goes after a blank line at the end of a copy of the description;
  // SwaggerInfo itself stays unchanged, so repeated calls do not pile versions up.
  json::object info{{"description", SwaggerInfo.description + "\n\n服务程序版本 " + program_version},
                    {"title", SwaggerInfo.title},
                    {"contact", json::object{}},
                    {"version", SwaggerInfo.version},
                    {"x-program-version", program_version}};
  json::array schemes;
  for (const auto& scheme : SwaggerInfo.schemes) schemes.push_back(json::string(scheme));
  json::object doc{{"schemes", std::move(schemes)}, {"swagger", "2.0"}, {"info", std::move(info)}};
  // An empty host must be left out rather than written as "", so that the viewer falls back to the
  // host that served the document.
  if (!SwaggerInfo.host.empty()) doc["host"] = SwaggerInfo.host;
  doc["basePath"] = SwaggerInfo.base_path;
  doc["paths"] = std::move(paths);
  return json::serialize(doc);
}

}  // namespace grade::http
