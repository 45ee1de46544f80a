/*
 * Finds the form part, saves its bytes and turns each failure into answer text.
 */
#include "manage/upload_file.hpp"

namespace grade::manage {

boost::system::result<StoredUpload, std::string> UploadFile(http::Context& ctx, std::string_view field) {
  if (field.empty()) field = "file";
  const http::FormFile* file = ctx.File(field);
  if (!file) return "未找到上传文件: " + std::string(field);
  // Qualified, since the plain name finds this namespace's own UploadFile.
  auto stored = grade::UploadFile(file->filename, file->data);
  if (!stored) return "文件保存失败: " + stored.error().message();
  return StoredUpload{std::move(*stored), file->data};
}

}  // namespace grade::manage
