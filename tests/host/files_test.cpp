/*
 * Checks the file helpers by acting on real files in temporary folders and reading back what
 * landed on disk. Calls that may print a diagnostic run between a capture of standard output or
 * standard error and its release, so the text can be checked or dropped. Copy and upload results
 * are tested for truth before their value or error is read. An upload returns a path of the form
 * "upload/name", which the tests map back to disk by cutting the seven characters of "upload/" and
 * joining the rest to the folder.
 */
#include "host/files.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "host/settings.hpp"
#include "support/server_process.hpp"

namespace grade {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as stored. A missing file reads as an empty string, so a comparison
// with non-empty content also proves that the file exists.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(Files, ExistAndDirectory) {
  test::TempDir tmp;
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before anything looks at it.
  std::ofstream(tmp.Path() / "file") << "x";
  fs::create_directory(tmp.Path() / "dir");
  struct Case {
    const char* name;
    fs::path path;
    bool exist, dir;
  };
  // In the last case the path runs through a regular file, so the lookup fails for another reason
  // than a missing name; both must read as not existing.
  const Case cases[] = {
      {"regular file", tmp.Path() / "file", true, false},
      {"directory", tmp.Path() / "dir", true, true},
      {"missing", tmp.Path() / "missing", false, false},
      {"below a file", tmp.Path() / "file" / "inside", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsExist(c.path), c.exist);
    // The capture starts after IsExist has returned, so only what IsDir prints is judged.
    testing::internal::CaptureStderr();
    EXPECT_EQ(IsDir(c.path), c.dir);
    const std::string err = testing::internal::GetCapturedStderr();
    // A failing status is reported on standard error with the standard logger's date prefix.
    if (!c.exist) EXPECT_TRUE(std::regex_search(err, std::regex(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} stat )")))
        << err;
    else EXPECT_EQ(err, "");
  }
}

TEST(Files, CopyFile) {
  test::TempDir tmp;
  std::string content(200000, '\0');
  // Since 7 is odd, the pattern runs through all 256 byte values, zero and line feed included,
  // before it repeats. A copy that stops at a zero byte or translates line ends would differ.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  std::ofstream(tmp.Path() / "template.db", std::ios::binary) << content;

  // The destination comes first and the source second; the result is the number of bytes copied.
  auto copied = CopyFile(tmp.Path() / "grade.db", tmp.Path() / "template.db");
  ASSERT_TRUE(copied) << copied.error().message();
  EXPECT_EQ(*copied, content.size());
  EXPECT_EQ(ReadFile(tmp.Path() / "grade.db"), content);
  // The mask drops every bit except read, write and execute, so the copy must be readable and
  // writable by its owner and closed to group and others.
  EXPECT_EQ(fs::status(tmp.Path() / "grade.db").permissions() & fs::perms::all, fs::perms(0600));

  {
    SCOPED_TRACE("missing source");
    testing::internal::CaptureStdout();
    auto missing = CopyFile(tmp.Path() / "other.db", tmp.Path() / "absent.db");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(missing);
    EXPECT_TRUE(out.starts_with("open file err = ")) << out;
    // A source that cannot be opened must not leave an empty destination behind.
    EXPECT_FALSE(fs::exists(tmp.Path() / "other.db"));
  }
  {
    SCOPED_TRACE("an existing destination is never overwritten");
    std::ofstream(tmp.Path() / "live.db") << "stored scores";
    testing::internal::CaptureStdout();
    auto again = CopyFile(tmp.Path() / "live.db", tmp.Path() / "template.db");
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(again);
    EXPECT_EQ(ReadFile(tmp.Path() / "live.db"), "stored scores");
  }
  {
    SCOPED_TRACE("unwritable destination folder");
    testing::internal::CaptureStdout();
    // CopyFile does not create missing parent folders, unlike UploadFile below.
    auto bad = CopyFile(tmp.Path() / "no" / "such" / "dir.db", tmp.Path() / "template.db");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(bad);
    EXPECT_TRUE(out.starts_with("open file err = ")) << out;
  }
  // No half-made copies are left behind.
  std::set<std::string> names;
  // Directory iteration has no fixed order, hence the set.
  for (const auto& e : fs::directory_iterator(tmp.Path())) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"grade.db", "live.db", "template.db"}));
}

TEST(Files, Md5) {
  EXPECT_EQ(Md5(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Md5("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(Md5(std::string("a\0b", 3)), Md5(std::string("a\0b", 3)));
  // The explicit length 3 keeps the byte after the zero. Hashing that stopped at the zero would
  // give the digest of "a" and fail here.
  EXPECT_NE(Md5(std::string("a\0b", 3)), Md5("a"));
}

TEST(Files, UploadExtension) {
  struct Case {
    const char* name;
    const char* ext;
  };
  // The last dot of the file name decides, and the result is in lower case. Up to 16 characters
  // after the dot are accepted; a longer or otherwise refused extension becomes empty and is not
  // shortened or cleaned up.
  const Case cases[] = {
      {"photo.JPG", ".jpg"},
      {"README", ""},
      {"archive.tar.gz", ".gz"},
      {"C:\\Users\\me\\Pic.PNG", ".png"},
      {"dir.v2/name", ""},            // the dot is in a folder, not the file
      {"x.", ""},
      {".bashrc", ".bashrc"},
      {"evil.jp:g", ""},              // a stream name on some systems
      {"evil.a b", ""},
      {"evil.\xe5\x9b\xbe", ""},      // non-ASCII
      {"long.abcdefghijklmnopq", ""}, // 17 characters
      {"ok.abcdefghijklmnop", ".abcdefghijklmnop"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(UploadExtension(c.name), c.ext);
  }
}

TEST(Files, UploadFile) {
  test::TempDir tmp;
  const fs::path dir = tmp.Path() / "data" / "upload";  // created on demand, parents too
  testing::internal::CaptureStderr();
  // The length 15 counts the embedded zero and the six bytes after it, which a plain C string
  // would lose.
  auto first = UploadFile(dir, "photo.JPG", std::string("\xff\xd8 jpeg \0 bytes", 15));
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(first->name, "photo.JPG");
  EXPECT_EQ(first->type, "");
  EXPECT_TRUE(std::regex_match(first->path, std::regex(R"(upload/[0-9a-f]{32}\.jpg)"))) << first->path;
  EXPECT_EQ(ReadFile(dir / first->path.substr(7)), std::string("\xff\xd8 jpeg \0 bytes", 15));

  auto second = UploadFile(dir, "photo.JPG", "other");
  ASSERT_TRUE(second);
  EXPECT_NE(second->path, first->path) << "the same name twice never shares a file";
  // Empty content is no error: it still yields a file.
  auto plain = UploadFile(dir, "README", "");
  ASSERT_TRUE(plain);
  EXPECT_TRUE(std::regex_match(plain->path, std::regex(R"(upload/[0-9a-f]{32})"))) << plain->path;
  EXPECT_TRUE(fs::is_regular_file(dir / plain->path.substr(7)));

  // Only the stem and the checked extension reach the file system.
  auto sneaky = UploadFile(dir, "../../etc/passwd", "x");
  ASSERT_TRUE(sneaky);
  EXPECT_TRUE(std::regex_match(sneaky->path, std::regex(R"(upload/[0-9a-f]{32})"))) << sneaky->path;
  // Two photos, README and passwd make four, so no upload replaced another or left an extra file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 4);

  std::ofstream(tmp.Path() / "blocker") << "a file where the folder should be";
  testing::internal::CaptureStderr();
  // A regular file stands where the folder is needed, so the call has to return a failure.
  auto failed = UploadFile(tmp.Path() / "blocker", "a.png", "x");
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(failed);
}

TEST(Files, UploadFileUsesTheDataDirectory) {
  // The suite's environment points APPDATA at a private folder.
  auto stored = UploadFile("scores.XLSX", "bytes");
  // This overload takes no folder. Reading the file back through UploadDir() shows that both agree
  // on the place.
  ASSERT_TRUE(stored) << stored.error().message();
  EXPECT_TRUE(stored->path.ends_with(".xlsx"));
  EXPECT_EQ(ReadFile(UploadDir() / stored->path.substr(7)), "bytes");
}

}  // namespace
}  // namespace grade
