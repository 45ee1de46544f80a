/*
 * Packs changes into one byte string and unpacks them again; Take undoes what Put wrote, so field
 * order and widths must be the same in both directions.
 */
#include "standby/frames.hpp"

namespace grade::standby {

namespace {

void Put(std::string& out, std::uint64_t value, int bytes) {
  // Highest byte first: 258 in 4 bytes is 00 00 01 02.
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

bool Take(std::string_view& in, std::uint64_t& value, int bytes) {
  if (in.size() < static_cast<std::size_t>(bytes)) return false;
  value = 0;
  // The cast keeps bytes above 0x7f from being sign-extended into the higher bits.
  for (int i = 0; i < bytes; ++i) value = (value << 8) | static_cast<unsigned char>(in[i]);
  in.remove_prefix(bytes);
  return true;
}

}  // namespace

std::string EncodeChanges(const std::vector<Change>& changes) {
  std::string out;
  for (const auto& change : changes) {
    Put(out, change.number, 8);
    Put(out, static_cast<std::uint64_t>(change.committed_ms), 8);
    Put(out, change.changeset->size(), 4);
    out += *change.changeset;
  }
  return out;
}

std::optional<std::vector<Change>> DecodeChanges(std::string_view bytes) {
  std::vector<Change> changes;
  while (!bytes.empty()) {
    std::uint64_t number = 0, at = 0, size = 0;
    // A frame is 20 bytes plus its changeset, and one cut short discards the whole batch; empty
    // input is a valid batch of none.
    if (!Take(bytes, number, 8) || !Take(bytes, at, 8) || !Take(bytes, size, 4) || bytes.size() < size)
      return std::nullopt;
    changes.push_back({number, static_cast<std::int64_t>(at),
                       std::make_shared<const std::string>(bytes.substr(0, size))});
    bytes.remove_prefix(size);
  }
  return changes;
}

}  // namespace grade::standby
