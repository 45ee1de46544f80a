// The host suite runs in a private working directory and data directory: the process-wide logger writes
// ./runtime/log and uploads go under $APPDATA, neither of which may land in the build tree.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "support/server_process.hpp"

namespace {

class HostEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    dir_ = std::make_unique<grade::test::TempDir>();
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_->Path());
    ::setenv("APPDATA", (dir_->Path() / "appdata").c_str(), 1);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    dir_.reset();
  }

 private:
  std::unique_ptr<grade::test::TempDir> dir_;
  std::filesystem::path previous_;
};

[[maybe_unused]] auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new HostEnvironment);

}  // namespace
