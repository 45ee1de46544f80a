/*
 * Makes, hashes, checks and stores two secrets with libsodium. Both loaders read the first line of
 * their file, accept it by its form, and otherwise generate a new value and write it through
 * WritePrivate before returning it; a passphrase handed in by the caller bypasses the file.
 * Functions that use libsodium go through SodiumReady first, and a failed start of the library
 * comes back as an empty, false or error result.
 */
#include "host/passphrase.hpp"

#include <sodium.h>

#include <fstream>
#include <sstream>
#include <system_error>

namespace grade {

namespace {

// 31 characters, without i, l, o, 0 and 1; 20 draws give 20 * log2(31), about 99 bits.
constexpr std::string_view kAlphabet = "abcdefghjkmnpqrstuvwxyz23456789";
constexpr int kGroups = 4, kGroupSize = 5;
// Argon2id with 2 passes over 19 MiB, the commonly recommended minimum: a guess costs an attacker that much
// each, while a start (which hashes once) and a sign-in stay quick on the event PC.
constexpr unsigned long long kOpsLimit = 2;
constexpr std::size_t kMemLimit = 19u << 20;

bool SodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Written beside and renamed over, readable by the owner only.
boost::system::result<void, std::string> WritePrivate(const std::filesystem::path& file, const std::string& text,
                                                      std::string_view what) {
  // Same directory, so the rename stays within one file system and a reader sees the old file or
  // the whole new one.
  auto temp = file;
  temp += ".tmp";
  const auto failed = std::string("无法写入") + std::string(what) + " ";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return failed + temp.string();
    // Owner-only before the text goes in.
    std::error_code ec;
    std::filesystem::permissions(temp, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace, ec);
    if (ec) return failed + temp.string() + ": " + ec.message();
    out << text << '\n';
    // Buffered text can still fail to reach the file, for example on a full disk; flushing brings
    // that out before the old file is replaced.
    out.flush();
    if (!out) return failed + temp.string();
  }
  std::error_code ec;
  std::filesystem::rename(temp, file, ec);
  if (ec) return failed + file.string() + ": " + ec.message();
  return {};
}

std::optional<std::string> FirstLine(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text;
  // An empty file yields an empty string, not nullopt; the callers' form checks turn both into a
  // new secret.
  std::getline(in, text);
  return text;
}

}  // namespace

std::string MakePassphrase() {
  if (!SodiumReady()) return {};
  std::string out;
  for (int g = 0; g < kGroups; ++g) {
    if (g) out += '-';
    for (int i = 0; i < kGroupSize; ++i)
      out += kAlphabet[randombytes_uniform(static_cast<std::uint32_t>(kAlphabet.size()))];
  }
  return out;
}

std::optional<std::string> HashPassphrase(std::string_view passphrase) {
  if (!SodiumReady()) return std::nullopt;
  char hash[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(hash, passphrase.data(), passphrase.size(), kOpsLimit, kMemLimit,
                            crypto_pwhash_ALG_ARGON2ID13) != 0)
    return std::nullopt;
  return std::string(hash);
}

bool VerifyPassphrase(const std::string& hash, std::string_view passphrase) {
  if (!SodiumReady() || hash.empty()) return false;
  // The salt and limits are read from the hash itself, so hashes made under other limits still
  // verify.
  return crypto_pwhash_str_verify(hash.c_str(), passphrase.data(), passphrase.size()) == 0;
}

boost::system::result<OrganiserPassphrase, std::string> LoadOrganiserPassphrase(const std::string& given,
                                                                               const std::filesystem::path& file) {
  using Result = boost::system::result<OrganiserPassphrase, std::string>;
  auto failed = [](std::string text) { return Result(boost::system::in_place_error, std::move(text)); };
  constexpr const char* kNoHash = "无法计算管理员口令的散列（libsodium 初始化失败或内存不足）";
  if (!given.empty()) {
    auto hash = HashPassphrase(given);
    if (!hash) return failed(kNoHash);
    return OrganiserPassphrase{std::move(*hash), std::nullopt};
  }
  if (auto kept = FirstLine(file); kept && kept->starts_with("$argon2id$") && kept->size() < crypto_pwhash_STRBYTES)
    return OrganiserPassphrase{std::move(*kept), std::nullopt};
  auto made = MakePassphrase();
  // An empty string means that no passphrase could be made, and must not be hashed as if it were
  // one.
  auto hash = made.empty() ? std::nullopt : HashPassphrase(made);
  if (!hash) return failed(kNoHash);
  // The hash is stored before the passphrase is handed out, so a failed write reports an error
  // instead of a passphrase the next start would not know.
  if (auto written = WritePrivate(file, *hash, "管理员口令文件"); !written) return failed(written.error());
  return OrganiserPassphrase{std::move(*hash), std::move(made)};
}

boost::system::result<std::string, std::string> LoadSessionSecret(const std::filesystem::path& file) {
  using Result = boost::system::result<std::string, std::string>;
  constexpr std::size_t kBytes = 32;
  // 64 lowercase digits, the form sodium_bin2hex writes; uppercase ones count as unreadable and
  // are replaced.
  if (auto kept = FirstLine(file); kept && kept->size() == 2 * kBytes &&
                                   kept->find_first_not_of("0123456789abcdef") == std::string::npos)
    return Result(boost::system::in_place_value, std::move(*kept));
  if (!SodiumReady()) return Result(boost::system::in_place_error, "无法生成会话密钥（libsodium 初始化失败）");
  unsigned char bytes[kBytes];
  randombytes_buf(bytes, sizeof bytes);
  std::string secret(2 * kBytes, '\0');
  // Writes 64 digits and a terminating zero, which lands on the string's own terminator; that is
  // why the size passed is one more.
  sodium_bin2hex(secret.data(), secret.size() + 1, bytes, sizeof bytes);
  if (auto written = WritePrivate(file, secret, "会话密钥文件"); !written)
    return Result(boost::system::in_place_error, written.error());
  return Result(boost::system::in_place_value, std::move(secret));
}

}  // namespace grade
