// Files on disk: existence tests, the template copy, digests and uploaded files.
#pragma once

#include <boost/describe/class.hpp>
#include <boost/system/result.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace grade {

// True exactly when the path's status can be read (it exists and is reachable).
bool IsExist(const std::filesystem::path& path);

// True when the path exists and is a directory; a failing status is written to standard error.
bool IsDir(const std::filesystem::path& path);

// Creates the directory (and its parents) when missing and takes from it every right of others and the
// group's writing, also when it already existed wider: 0750 at most. Errors are ignored (the uses that
// follow report them).
void MakePrivateDirectory(const std::filesystem::path& dir);

// Read and write for the owner only, when the file exists (the database and its journals).
void MakeOwnerOnly(const std::filesystem::path& file);

// New files of the process get no rights for others and no writing for the group (umask 027): the
// database's journals, backups, uploads and logs are not readable by every user of the machine.
void KeepNewFilesPrivate();

// Copies src to dst, destination first; returns the bytes copied. An open failure also prints
// "open file err = <error>" to standard output. The copy is made beside dst and moved into place only when
// complete, and an existing dst is never replaced (file_exists): a half-written or overwritten database
// would be worse than none. The copy is readable and writable by its owner only.
[[nodiscard]] boost::system::result<std::uint64_t> CopyFile(const std::filesystem::path& dst,
                                                            const std::filesystem::path& src);

// Lowercase hexadecimal MD5 of the bytes (32 characters).
std::string Md5(std::string_view text);

// What an upload answers: the client's name, "upload/<stored name>", and an empty type.
struct UploadResult {
  std::string name;
  std::string path;
  std::string type;
};
BOOST_DESCRIBE_STRUCT(UploadResult, (), (name, path, type))

// The stored extension for a client file name: the last element's part from its last ".", lower-cased.
// Only short ASCII letter/digit extensions are kept (".jpg", ".gz"); anything else is dropped, so that no
// client text but a plain extension reaches a file name.
std::string UploadExtension(std::string_view client_name);

// Stores the bytes in the upload folder (created on demand) as md5(name + time) + extension.
[[nodiscard]] boost::system::result<UploadResult> UploadFile(std::string_view client_name, std::string_view bytes);
// The same with the folder given.
[[nodiscard]] boost::system::result<UploadResult> UploadFile(const std::filesystem::path& dir,
                                                             std::string_view client_name, std::string_view bytes);

}  // namespace grade
