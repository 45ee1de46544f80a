/*
 * Turns HTTP requests about activities into calls on store::Active and the results into the JSON
 * reply envelope. The handlers share no state between requests: lookups read query parameters,
 * changes read posted ones, and a handler stops at the first check that fails. ActiveFields and
 * SafetyBackup have already replied when they report failure, so their callers must return without
 * replying again.
 */
#include "manage/active.hpp"
#include "manage/backup.hpp"

#include "http/params.hpp"
#include "manage/common.hpp"
#include "manage/record_routes.hpp"
#include "store/active.hpp"

namespace grade::manage {

namespace {

using http::GetParams;
using http::okReturn;
using http::PostParams;
using http::wrongReturn;

// The three fields of create and edit, all required; answers the first empty one.
std::optional<store::Fields> ActiveFields(http::Context& ctx) {
  // An empty optional means the request is already answered, with the error text as the message
  // and -1 as the code.
  auto fields = http::PostParamToMap(ctx, {"active_name", "begin_time", "end_time"});
  if (!fields) {
    LogError(fields.error());
    wrongReturn(ctx, fields.error(), nullptr, -1);
    return std::nullopt;
  }
  return ToFields(*fields);
}

}  // namespace

void Active::GetList(http::Context& ctx) {
  auto result = store::Active::GetList(store::Value(GetParams(ctx, "status")), GetParams(ctx, "active_name"),
                                       GetParams(ctx, "limit"), GetParams(ctx, "page"));
  // A limit error is let through: the reply is then still a success with the list and count the
  // store returned. Any other error ends the request.
  if (result.error && !IsLimitError(*result.error)) return StoreFailed(ctx, *result.error);
  okReturn(ctx, ToJson(result.list), result.count);
}

void Active::GetRecycle(http::Context& ctx) {
  auto result = store::Active::GetRecycle(GetParams(ctx, "limit"), GetParams(ctx, "page"));
  if (result.error && !IsLimitError(*result.error)) return StoreFailed(ctx, *result.error);
  okReturn(ctx, ToJson(result.list), result.count);
}

void Active::PopRecycle(http::Context& ctx) {
  if (auto popped = store::Active::PopRecycle(PostParams(ctx, "acid")); !popped) {
    // The visible message is a fixed text here, and the store's own message travels as the data.
    wrongReturn(ctx, "异常错误", boost::json::string(popped.error().message), -1);
    LogError(popped.error().message);
    return;
  }
  okReturn(ctx, nullptr, 0);
}

void Active::Detail(http::Context& ctx) {
  const std::string acid = GetParams(ctx, "acid");
  if (!Require(ctx, acid, kNoAcid)) return;
  // Without an activity to show, this handler sends nothing itself and leaves the answer to
  // FoundOrEmpty.
  if (auto active = FoundOrEmpty(ctx, store::Active::GetActive(acid))) okReturn(ctx, ToJson(*active), 0);
}

void Active::Create(http::Context& ctx) {
  auto fields = ActiveFields(ctx);
  if (!fields) return;
  // These two columns do not come from the form: the time is the server's, and customer_id is the
  // same for every activity created here.
  fields->Set("update_time", store::Now());
  fields->Set("customer_id", "1");
  if (auto created = store::Active::Create(*fields); !created) return StoreFailed(ctx, created.error());
  // The page finds the new activity through the list: no id in the answer.
  okReturn(ctx, boost::json::string(), 0);
}

void Active::Edit(http::Context& ctx) {
  const std::string acid = PostParams(ctx, "acid");
  // Checked before the form fields, so a request lacking both the id and a name is told about the
  // id.
  if (!Require(ctx, acid, kNoAcid)) return;
  auto fields = ActiveFields(ctx);
  if (!fields) return;
  // The first map selects the row by id and the second holds the new values; acid never enters the
  // values.
  if (auto updated = store::Active::UpdateActive({{"id", acid}}, *fields); !updated)
    return StoreFailed(ctx, updated.error());
  okReturn(ctx, nullptr, 0);
}

void Active::Del(http::Context& ctx) {
  const std::string acid = PostParams(ctx, "acid");
  if (!Require(ctx, acid, kNoAcid)) return;
  // The backup comes before the delete, and without one nothing is deleted.
  if (!SafetyBackup(ctx, "activity-delete")) return;
  if (auto deleted = store::Active::Del({{"id", acid}}); !deleted) return StoreFailed(ctx, deleted.error());
  okReturn(ctx, nullptr, 0);
}

void Active::UploadImg(http::Context& ctx) {
  const std::string acid = PostParams(ctx, "acid");
  if (!Require(ctx, acid, kNoAcid)) return;
  const std::string img = PostParams(ctx, "img");
  if (!Require(ctx, img, "图片不能为空")) return;
  // Only the text of img is stored as the picture; this handler receives no file.
  if (auto set = store::Active::UploadImg({{"id", acid}}, {{"img", img}}); !set) return StoreFailed(ctx, set.error());
  okReturn(ctx, nullptr, 0);
}

void Active::Html(http::Context& ctx) {
  ctx.ReplyText("<html><h1>hello world</h1></html>", "text/html; charset=utf-8");
}

}  // namespace grade::manage
