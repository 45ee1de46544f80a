/*
 * Passes the read and the change of the switch record to the store and turns each outcome into one
 * reply. A change needs the record's id and a readable set of fields before anything is written.
 */
#include "manage/client_setting.hpp"

#include "http/params.hpp"
#include "manage/common.hpp"
#include "store/client_setting.hpp"

namespace grade::manage {

void ClientSetting::Detail(http::Context& ctx) {
  auto setting = store::ClientSetting::Detail();
  // A failed creation of the defaults has been logged by the read.
  if (!setting) return http::wrongReturn(ctx, setting.error().message, nullptr, -1);
  http::okReturn(ctx, ToJson(*setting), 0);
}

void ClientSetting::Edit(http::Context& ctx) {
  const std::string id = http::PostParams(ctx, "id");
  if (!Require(ctx, id, "id不能为空")) return;
  // The id is left out of these names: it only selects the record and is never one of the values
  // written.
  auto fields = http::PostParamToMap(ctx, {"client_name_on", "netstatus_on", "backbutton_on", "backbutton_border_on",
                                           "backbutton_color", "refreshbutton_on", "refreshbutton_border_on",
                                           "refreshbutton_color"});
  if (!fields) return http::wrongReturn(ctx, fields.error(), nullptr, -1);
  if (auto updated = store::ClientSetting::Edit({{"id", id}}, ToFields(*fields)); !updated)
    return StoreFailed(ctx, updated.error());
  http::okReturn(ctx, nullptr, 0);
}

}  // namespace grade::manage
