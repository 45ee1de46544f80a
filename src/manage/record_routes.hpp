// The handler shapes that the record routes share. Each route gives its own part as data where it is
// registered: the parameters it requires with the message that answers their absence, the fields an edit
// reads, the refresh notice that follows.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/context.hpp"
#include "http/params.hpp"
#include "http/route_table.hpp"
#include "manage/common.hpp"
#include "manage/names.hpp"
#include "store/grade_log.hpp"
#include "store/table.hpp"
#include "store/value.hpp"

namespace grade::manage {

// A required parameter and the message that answers its absence.
struct Key {
  std::string_view name;
  std::string_view missing;
};

inline constexpr Key kAcid{"acid", "活动id不能为空"};

// The keys' values read from the query, in order, as conditions named after them; the first empty one is
// answered with its message and gives nothing.
std::optional<store::Conditions> RequireQuery(http::Context& ctx, std::span<const Key> keys);

// How a failed list query is answered: always as an error, never as an empty list.
enum class ListFailure {
  kAnswered,       // logged and answered as the error
  kAnsweredAsIs,   // answered as the error, which the query has logged itself
};

struct ListRoute {
  std::vector<Key> required = {};              // query parameters, tested in order; each is a condition
  std::vector<std::string_view> filters = {};  // optional query parameters, conditions even when empty
  ListFailure failure = ListFailure::kAnswered;
  // A request without a numeric limit reads no rows and gets the count of all matches as a success
  // (callers ask so for a count); without this, it is answered as the error.
  bool count_without_limit = false;
};

// The error of a list asked for with a limit that is no number: the client's choice, not a failure.
bool IsLimitError(const store::DbError& error);

// The list operations of a record type: one page (page and limit from the query) or every match.
template <class R>
inline constexpr auto Paged = [](const store::Conditions& conditions, std::string_view page,
                                 std::string_view limit) { return R::GetList(conditions, page, limit); };
template <class R>
inline constexpr auto Whole = [](const store::Conditions& conditions, std::string_view, std::string_view) {
  return R::GetList(conditions);
};

// Require the keys, list, answer the list with the count of all matches (a failed list: the error).
template <class ListFn>
http::Handler ListRecords(ListRoute route, ListFn list) {
  return [route = std::move(route), list](http::Context& ctx) {
    auto conditions = RequireQuery(ctx, route.required);
    if (!conditions) return;
    for (auto filter : route.filters) conditions->Set(std::string(filter), http::GetParams(ctx, filter));
    auto result = list(*conditions, http::GetParams(ctx, "page"), http::GetParams(ctx, "limit"));
    if (result.error && !(route.count_without_limit && IsLimitError(*result.error))) {
      if (route.failure == ListFailure::kAnsweredAsIs) return http::wrongReturn(ctx, result.error->message, nullptr, -1);
      return StoreFailed(ctx, *result.error);
    }
    http::okReturn(ctx, ToJson(result.list), result.count);
  };
}

// Require the id, answer the record of that id (the all-empty record when there is none).
template <class R>
http::Handler RecordDetail(Key id) {
  return [id](http::Context& ctx) {
    const std::string value = http::GetParams(ctx, id.name);
    if (!Require(ctx, value, id.missing)) return;
    if (auto record = FoundOrEmpty(ctx, R::Detail(value))) http::okReturn(ctx, ToJson(*record), 0);
  };
}

struct EditRoute {
  std::vector<std::string> fields = {};  // the field list: "name" required, "name,0" optional
  // Sent after the answer whatever the write's outcome, so that the screens show what is stored.
  void (*refresh)(std::string_view acid) = nullptr;
  // Tested before anything is read: answers the refusal itself and returns false.
  bool (*allowed)(http::Context& ctx, const std::string& acid) = nullptr;
  // The field the record cannot be without: blank, it is refused with the rule's message.
  const NameRule* name = nullptr;
  // A record kept to one live row per value of this field (a unique index): a create for a value that
  // has one edits that row instead and answers it, as a create answers the new row.
  std::string one_live_per = {};
};

// Require acid, then update the record of the posted id (data null) or, without an id, create one from
// the field list (data the new record; with one_live_per, the live row it edited when there is one).
template <class R>
http::Handler CreateOrUpdate(EditRoute route) {
  return [route = std::move(route)](http::Context& ctx) {
    const std::string acid = http::PostParams(ctx, kAcid.name);
    if (!Require(ctx, acid, kAcid.missing)) return;
    if (route.allowed && !route.allowed(ctx, acid)) return;
    const std::string id = http::PostParams(ctx, "id");
    auto fields = http::PostParamToMap(ctx, route.fields);
    if (!fields) return http::wrongReturn(ctx, fields.error(), nullptr, -1);
    if (route.name) {
      auto named = fields->find(std::string(route.name->key));
      if (named == fields->end() || IsBlank(named->second))
        return http::wrongReturn(ctx, route.name->missing, nullptr, -1);
    }
    std::string live_id;
    if (id.empty() && !route.one_live_per.empty()) {
      auto live = store::Table<R>::GetList({{route.one_live_per, (*fields)[route.one_live_per]}});
      if (live.error) {
        StoreFailed(ctx, *live.error);
        if (route.refresh) route.refresh(acid);
        return;
      }
      if (!live.list.empty()) live_id = std::to_string(live.list.front().id);
    }
    if (!id.empty()) {
      if (auto updated = R::Edit({{"id", id}}, ToFields(*fields)); !updated) StoreFailed(ctx, updated.error());
      else http::okReturn(ctx, nullptr, 0);
    } else if (!live_id.empty()) {
      if (auto updated = R::Edit({{"id", live_id}}, ToFields(*fields)); !updated) {
        StoreFailed(ctx, updated.error());
      } else if (auto record = store::Table<R>::GetList({{"id", live_id}}); record.error) {
        StoreFailed(ctx, *record.error);
      } else if (record.list.empty()) {
        http::wrongReturn(ctx, "记录不存在", nullptr, -1);
      } else {
        http::okReturn(ctx, ToJson(record.list.front()), 0);
      }
    } else if (auto created = R::Create(ToFields(*fields)); !created) {
      StoreFailed(ctx, created.error());
    } else {
      http::okReturn(ctx, ToJson(*created), 0);
    }
    if (route.refresh) route.refresh(acid);
  };
}

// Runs an organiser's change to the score records matching `scores` in one transaction with an audit row
// per record, sends the refresh notice (when given) whatever the outcome, then answers data null or the
// error.
void AuditedWrite(http::Context& ctx, const store::Conditions& scores, std::string_view action,
                  const std::function<store::DbResult<void>()>& change,
                  void (*refresh)(std::string_view acid) = nullptr, std::string_view acid = {});

// Require acid, then delete the record of the posted id with its score records (those whose
// `scores_column` is the id), all in one audited transaction. An empty id deletes nothing.
template <class R>
http::Handler DeleteWithScores(std::string_view scores_column) {
  return [scores_column](http::Context& ctx) {
    const std::string acid = http::PostParams(ctx, kAcid.name);
    if (!Require(ctx, acid, kAcid.missing)) return;
    const std::string id = http::PostParams(ctx, "id");
    if (id.empty()) return http::okReturn(ctx, nullptr, 0);
    const store::Conditions scores{{std::string(scores_column), id}};
    AuditedWrite(ctx, scores, "deleted", [&]() -> store::DbResult<void> {
      if (auto deleted = R::Del({{"id", id}}); !deleted || R::kDelTakesScores) return deleted;
      return store::GradeLog::Del(scores);
    });
  };
}

}  // namespace grade::manage
