// Terminal switches end to end: the one installation record and its edit.
#include <gtest/gtest.h>

#include <string>

#include "manage/fixture.hpp"

namespace grade::test {
namespace {

// Edits the terminal switches using the id that the detail route returns, reads them back, and
// checks that an edit lacking its id or a field is refused.
class ClientSettingApi : public ManageTest {};

TEST_P(ClientSettingApi, DetailAndEdit) {
  auto first = Api("clientSetting/detail");
  ASSERT_EQ(Code(first), 0) << Msg(first);
  const std::string id = DataText(first, "id");
  EXPECT_EQ(DataText(Api("clientSetting/detail"), "id"), id);  // one record for the installation

  const Params fields{{"client_name_on", "0"},      {"netstatus_on", "0"},        {"backbutton_on", "1"},
                      {"backbutton_border_on", "0"}, {"backbutton_color", "#f00"}, {"refreshbutton_on", "0"},
                      {"refreshbutton_border_on", "1"}, {"refreshbutton_color", "#0f0"}};
  // The id goes in front, so the last entry of the list stays refreshbutton_color, which the
  // pop_back below relies on.
  Params edit{{"id", id}};
  edit.insert(edit.end(), fields.begin(), fields.end());
  auto edited = Api("clientSetting/edit", edit);
  ASSERT_EQ(Code(edited), 0) << Msg(edited);
  EXPECT_TRUE(edited.at("data").is_null());
  auto stored = Api("clientSetting/detail");
  for (const auto& [key, value] : fields) EXPECT_EQ(DataText(stored, key), value) << key;

  // The bare field list has no id.
  EXPECT_EQ(Msg(Api("clientSetting/edit", fields)), "id不能为空");
  Params missing = edit;
  missing.pop_back();
  EXPECT_EQ(Msg(Api("clientSetting/edit", missing)), "refreshbutton_color不能为空");
  // The colour from the accepted edit is still there, so the refused one did not blank it.
  EXPECT_EQ(DataText(Api("clientSetting/detail"), "refreshbutton_color"), "#0f0");
}

GRADE_BOTH_MODES(ClientSettingApi);

}  // namespace
}  // namespace grade::test
