/*
 * Hands out, replaces and compares the judges' private keys. Reads return the stored key and fill
 * in a missing one on the way, so Of and ForActivity can write to the database; Renew always
 * writes. All three make keys through StoreNewKey, which touches live judges only, and Matches
 * works on its two arguments alone.
 */
#include "store/judge_keys.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "store/score_rules.hpp"

namespace grade::store {

namespace {

constexpr std::size_t kKeyBytes = 16;  // 128 bits

std::string NewKey() {
  unsigned char bytes[kKeyBytes];
  // An empty string reports failure, so a key is never built from bytes that were not filled.
  if (RAND_bytes(bytes, sizeof bytes) != 1) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key;
  key.reserve(2 * kKeyBytes);
  for (unsigned char b : bytes) {
    // High half first: byte 0xA7 gives a, then 7, so 16 bytes become 32 digits.
    key += kHex[b >> 4];
    key += kHex[b & 15];
  }
  return key;
}

// Stores a fresh key for a live judge; false when no live judge has that id.
DbResult<std::optional<std::string>> StoreNewKey(Connection& conn, std::string_view judges_id) {
  auto key = NewKey();
  if (key.empty()) return DbError{SQLITE_ERROR, "no random bytes for a judge key"};
  // The update also fires the judges table's trigger that moves the setup version on, the signal
  // for judge data kept in memory.
  Statement st(conn, "UPDATE kt_ev_grade_judges SET judge_key = ? WHERE id = ? AND delete_time IS NULL");
  if (!st.Ok()) return st.PrepareError();
  st.Bind(1, key);
  st.Bind(2, judges_id);
  if (st.Step() != SQLITE_DONE) return st.Error();
  // An update that matches no row still ends in SQLITE_DONE; only the change count tells an
  // unknown or deleted judge apart.
  if (sqlite3_changes(conn.Raw()) == 0) return std::optional<std::string>();
  return std::optional<std::string>(std::move(key));
}

}  // namespace

DbResult<std::optional<std::string>> JudgeKeys::Of(std::string_view judges_id) {
  auto conn = CurrentConnection();
  if (!conn) return conn.error();
  std::optional<std::string> key;
  if (const auto id = CanonicalId(judges_id)) {
    // The score path's look-up, kept in memory; the same row the statement below reads.
    auto judge = LiveJudgeOf(*id);
    if (!judge) return judge.error();
    if (!*judge) return std::optional<std::string>();
    key = std::move((*judge)->key);
  } else {
    Statement st(**conn, "SELECT judge_key FROM kt_ev_grade_judges WHERE id = ? AND delete_time IS NULL");
    if (!st.Ok()) return st.PrepareError();
    st.Bind(1, judges_id);
    const int rc = st.Step();
    if (rc == SQLITE_DONE) return std::optional<std::string>();
    if (rc != SQLITE_ROW) return st.Error();
    if (!st.IsNull(0)) key = st.Text(0);
  }
  // A NULL and an empty key both count as missing and fall through to a new one.
  if (key && !key->empty()) return key;
  return StoreNewKey(**conn, judges_id);
}

DbResult<std::vector<JudgeKey>> JudgeKeys::ForActivity(std::string_view acid) {
  auto conn = CurrentConnection();
  if (!conn) return conn.error();
  std::vector<JudgeKey> keys;
  {
    // The inner block finalizes this statement before the loop below updates the same table.
    Statement st(**conn,
                 "SELECT id, judge_key FROM kt_ev_grade_judges WHERE acid = ? AND delete_time IS NULL "
                 "ORDER BY sort ASC, id ASC");
    if (!st.Ok()) return st.PrepareError();
    st.Bind(1, acid);
    int rc;
    while ((rc = st.Step()) == SQLITE_ROW)
      keys.push_back({st.Int(0), st.IsNull(1) ? std::string() : st.Text(1)});
    if (rc != SQLITE_DONE) return st.Error();
  }
  for (auto& judge : keys) {
    if (!judge.key.empty()) continue;
    auto made = StoreNewKey(**conn, std::to_string(judge.judges_id));
    if (!made) return made.error();
    // A judge deleted since the listing stays in the result with an empty key, which Matches
    // refuses.
    judge.key = made->value_or("");
  }
  return keys;
}

DbResult<std::optional<std::string>> JudgeKeys::Renew(std::string_view judges_id) {
  auto conn = CurrentConnection();
  if (!conn) return conn.error();
  return StoreNewKey(**conn, judges_id);
}

bool JudgeKeys::Matches(std::string_view stored, std::string_view given) {
  // The comparison below reads stored.size() bytes from both sides, so the lengths must agree
  // first. The empty check keeps a judge without a key from matching an empty input.
  if (stored.empty() || stored.size() != given.size()) return false;
  return CRYPTO_memcmp(stored.data(), given.data(), stored.size()) == 0;
}

}  // namespace grade::store
