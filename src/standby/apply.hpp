// Applies a primary's changesets to this server's database file on a connection of its own (the server's
// own connections refuse writes while it follows), and replaces the file's contents with a fresh copy.
#pragma once

#include <sqlite3.h>

#include <boost/system/result.hpp>

#include <filesystem>
#include <string>
#include <string_view>

namespace grade::standby {

class Applier {
 public:
  explicit Applier(const std::filesystem::path& file);
  ~Applier();
  Applier(const Applier&) = delete;
  Applier& operator=(const Applier&) = delete;

  // One changeset in one transaction. A change met twice (a copy holds what the first changes after it
  // carry again) leaves the row as the changeset has it.
  boost::system::result<void, std::string> Apply(std::string_view changeset);
  // The whole database becomes the copy's, in one step the server's readers never see half of.
  boost::system::result<void, std::string> Replace(const std::filesystem::path& copy);
  // The paths of the uploaded pictures the database names.
  std::vector<std::string> UploadPaths();

 private:
  boost::system::result<sqlite3*, std::string> Db();
  std::filesystem::path file_;
  sqlite3* db_ = nullptr;
};

}  // namespace grade::standby
