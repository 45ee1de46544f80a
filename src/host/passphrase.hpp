// The secrets kept in the data directory, each in a file only its owner reads: the organiser's passphrase,
// of which only its Argon2id hash is ever kept (libsodium's crypto_pwhash_str), and the session key.
#pragma once

#include <boost/system/result.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace grade {

// A new passphrase that can be read out and typed: four groups of five characters from an alphabet
// without look-alikes (about 99 bits).
std::string MakePassphrase();

// The hash text of a passphrase (it holds its own salt and limits); none when memory for it is lacking.
std::optional<std::string> HashPassphrase(std::string_view passphrase);
bool VerifyPassphrase(const std::string& hash, std::string_view passphrase);

struct OrganiserPassphrase {
  std::string hash;
  // Set only when this start made the passphrase: the one time it is shown.
  std::optional<std::string> made;
};

// The hash of the given passphrase when one is set (nothing stored); otherwise the hash kept in file,
// made with a new passphrase when the file is missing or unreadable as a hash.
boost::system::result<OrganiserPassphrase, std::string> LoadOrganiserPassphrase(const std::string& given,
                                                                               const std::filesystem::path& file);

// The key that signs sessions when SESSION_SECRET is unset: kept in file (64 hexadecimal digits), so that
// sessions outlive a restart; made and kept when the file is missing or unreadable as one.
boost::system::result<std::string, std::string> LoadSessionSecret(const std::filesystem::path& file);

}  // namespace grade
