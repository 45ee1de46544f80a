#include "store/client_setting.hpp"

#include "store/store_log.hpp"

namespace grade::store {

DbResult<ClientSetting> ClientSetting::Detail() {
  auto found = Table<ClientSetting>::DetailByCon({});
  if (found || !IsNotFound(found.error())) return found;
  auto created = Create();
  if (!created) {
    LogError(created.error());
    return NotFoundError();
  }
  return created;
}

DbResult<ClientSetting> ClientSetting::Create() {
  auto setting = Table<ClientSetting>::Fresh();
  setting.client_name_on = "1";
  setting.netstatus_on = "1";
  setting.backbutton_on = "1";
  setting.backbutton_border_on = "1";
  setting.refreshbutton_on = "1";
  setting.refreshbutton_border_on = "1";
  if (auto inserted = Table<ClientSetting>::Insert(setting); !inserted) return inserted.error();
  return setting;
}

DbResult<void> ClientSetting::Edit(const Conditions& conditions, const Values& values) {
  return Table<ClientSetting>::Edit(conditions, values);
}

}  // namespace grade::store
