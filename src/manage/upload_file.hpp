// Storing a file uploaded in a multipart request body in the upload folder.
#pragma once

#include <boost/system/result.hpp>

#include <string>
#include <string_view>

#include "host/files.hpp"
#include "http/context.hpp"

namespace grade::manage {

struct StoredUpload {
  UploadResult result;    // name, "upload/<stored name>", empty type
  std::string_view data;  // the uploaded bytes, valid while the request lives
};

// The file part of the field ("file" when empty), stored as md5(name + time) + lower-cased extension in
// the upload folder (created on demand). No file part, or a body that is not a readable multipart form,
// is an error; a failed write leaves nothing behind. The error is the text to answer.
boost::system::result<StoredUpload, std::string> UploadFile(http::Context& ctx, std::string_view field);

}  // namespace grade::manage
