/*
 * Img writes the file first and the record second, undoing the first when the second fails; Del
 * touches the record alone. A failed step ends the request before the success reply.
 */
#include "manage/upload.hpp"

#include <filesystem>
#include <system_error>

#include "host/settings.hpp"
#include "http/params.hpp"
#include "manage/common.hpp"
#include "manage/upload_file.hpp"
#include "store/upload.hpp"

namespace grade::manage {

namespace {
constexpr std::string_view kUploadPrefix = "upload/";
}  // namespace

void Upload::Img(http::Context& ctx) {
  auto stored = UploadFile(ctx, "img");
  if (!stored) return http::wrongReturn(ctx, stored.error(), nullptr, -1);
  const UploadResult& file = stored->result;
  auto created = store::Upload::Create({{"name", file.name}, {"path", file.path}, {"type", file.type}});
  if (!created) {
    // Unrecorded, the file would sit in the folder with nothing pointing at it.
    std::error_code ignored;
    // "upload/ab.png" loses its 7-character prefix and becomes "ab.png" under UploadDir(). The
    // error_code overload reports a failed removal without throwing, so the store's error is still
    // answered.
    std::filesystem::remove(UploadDir() / std::string_view(file.path).substr(kUploadPrefix.size()), ignored);
    return StoreFailed(ctx, created.error());
  }
  http::okReturn(ctx, ToJson(file), 0);
}

void Upload::Del(http::Context& ctx) {
  const std::string id = http::PostParams(ctx, "id");
  if (!Require(ctx, id, "id不能为空")) return;
  if (auto deleted = store::Upload::Del({{"id", id}}); !deleted) return StoreFailed(ctx, deleted.error());
  http::okReturn(ctx, nullptr, 0);
}

}  // namespace grade::manage
