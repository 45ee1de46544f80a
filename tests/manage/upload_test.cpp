// The picture library end to end: upload naming, the stored file, listing and deletion.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "manage/fixture.hpp"

namespace grade::test {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

// Uploads pictures under several names and follows each one from the reply to the stored file, the
// served URL and the library list. The path in the upload reply ties these together, being both a
// location below the data directory and a URL path. Deletion is then shown to remove the list
// record but not the file.
class UploadApi : public ManageTest {
 protected:
  // The form field name is a parameter so that a test can send the file under a name the route
  // does not accept.
  json::object Img(const std::string& name, const std::string& bytes, const std::string& field = "img") {
    return CallUpload(Port(), GetParam(), "upload/img", {}, name, bytes, field);
  }
};

TEST_P(UploadApi, StoresNamesListsAndDeletes) {
  struct Case {
    const char* name;
    const char* extension;
  };
  // The extension is the part from the last dot, in lower case: "archive.tar.gz" gives ".gz", and
  // "README" gives none.
  const Case cases[] = {{"Photo.JPG", ".jpg"}, {"README", ""}, {"archive.tar.gz", ".gz"}, {"my.photo.Png", ".png"}};
  std::vector<std::string> paths;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = std::string("picture of ") + c.name;
    auto reply = Img(c.name, bytes);
    ASSERT_EQ(Code(reply), 0) << Msg(reply);
    EXPECT_EQ(DataText(reply, "name"), c.name);
    EXPECT_EQ(DataText(reply, "type"), "");
    const std::string path = DataText(reply, "path");
    // The name is 32 lower-case hex digits plus the extension. Its dot is escaped first, as it
    // would otherwise match any character.
    EXPECT_TRUE(std::regex_match(path, std::regex("upload/[0-9a-f]{32}" + std::regex_replace(
                                                      std::string(c.extension), std::regex("\\."), "\\."))))
        << path;
    std::ifstream in(Server().DataDir() / path, std::ios::binary);
    std::ostringstream stored;
    stored << in.rdbuf();
    EXPECT_EQ(stored.str(), bytes);
    EXPECT_EQ(HttpGet(Port(), "/" + path).body, bytes);
    paths.push_back(path);
  }

  auto page = Api("upload/getList", {{"page", "1"}, {"limit", "2"}});
  ASSERT_EQ(Code(page), 0) << Msg(page);
  const std::int64_t total = page.at("count").as_int64();
  // A lower bound, so pictures already in the library do no harm; the check after the deletion is
  // relative to this total.
  EXPECT_GE(total, 4);
  ASSERT_EQ(page.at("data").as_array().size(), 2u);
  const auto& newest = page.at("data").as_array().at(0).as_object();
  EXPECT_EQ(Text(newest.at("path")), paths.back());
  EXPECT_EQ(Text(newest.at("name")), "my.photo.Png");

  ASSERT_EQ(Code(Api("upload/del", {{"id", Text(newest.at("id"))}})), 0);
  auto after = Api("upload/getList", {{"page", "1"}, {"limit", "2"}});
  EXPECT_EQ(after.at("count").as_int64(), total - 1);
  // With the newest record gone, the third upload, paths[2], moves to the top.
  EXPECT_EQ(Text(after.at("data").as_array().at(0).as_object().at("path")), paths[2]);
  EXPECT_TRUE(fs::exists(Server().DataDir() / paths.back()));  // the file stays

  EXPECT_EQ(Msg(Api("upload/del")), "id不能为空");
}

TEST_P(UploadApi, WithoutThePictureFieldNothingIsRecorded) {
  const auto before = Api("upload/getList", {{"page", "1"}, {"limit", "1"}}).at("count").as_int64();
  auto reply = Img("a.jpg", "bytes", "file");
  EXPECT_EQ(Code(reply), -1);
  EXPECT_FALSE(Msg(reply).empty());
  // The refused upload must not leave a record behind, so the count is compared with the one taken
  // before it.
  EXPECT_EQ(Api("upload/getList", {{"page", "1"}, {"limit", "1"}}).at("count").as_int64(), before);
}

GRADE_BOTH_MODES(UploadApi);

}  // namespace
}  // namespace grade::test
