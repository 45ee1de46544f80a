// Switches of the terminal pages: one row for the whole installation.
#pragma once

#include <boost/describe/class.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/table.hpp"

namespace grade::store {

struct ClientSetting : Table<ClientSetting> {
  std::int64_t id = 0;
  std::string client_name_on;
  std::string netstatus_on;
  std::string backbutton_on;
  std::string backbutton_border_on;
  std::string backbutton_color;
  std::string refreshbutton_on;
  std::string refreshbutton_border_on;
  std::string refreshbutton_color;
  std::int64_t create_time = 0;
  std::int64_t update_time = 0;
  std::optional<std::int64_t> delete_time;

  static constexpr std::string_view kTable = "kt_ev_client_setting";
  static constexpr std::string_view kOrder = "id ASC";
  static constexpr std::array<ColumnDefault, 6> kDefaults{{{"client_name_on", "1"},
                                                           {"netstatus_on", "1"},
                                                           {"backbutton_on", "1"},
                                                           {"backbutton_border_on", "1"},
                                                           {"refreshbutton_on", "1"},
                                                           {"refreshbutton_border_on", "1"}}};

  // The installation row (the last live one), created with the defaults when there is none. A failed
  // insert is logged and answered with "record not found".
  static DbResult<ClientSetting> Detail();
  // Inserts the default row.
  static DbResult<ClientSetting> Create() { return Table<ClientSetting>::Create({}); }
};
BOOST_DESCRIBE_STRUCT(ClientSetting, (),
                      (id, client_name_on, netstatus_on, backbutton_on, backbutton_border_on, backbutton_color,
                       refreshbutton_on, refreshbutton_border_on, refreshbutton_color, create_time, update_time,
                       delete_time))

}  // namespace grade::store
