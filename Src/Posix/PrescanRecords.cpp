/*
 * Turns cache keys, file reports, log bytes and commit notices into framed byte records for a
 * socket, and turns received bytes back into them. The encoders build a payload field by field and
 * frame it; TakeRecord cuts one framed record off the receive buffer, and the matching decoder
 * reads its payload in the same field order. A registry key is encoded recursively, and a single
 * walker both checks such an encoding and writes it into a registry. A cache key is therefore
 * checked whole on receipt, before WriteCacheKeyCopy writes any of it. Changing a field on one
 * side means changing it on the other.
 */
#include "PrescanRecords.h"

#include <cstring>

namespace ML::prescan {
namespace {

template <typename Number>
void Put(std::string& out, Number value) {
  // Copies the object's memory as it is, so both ends must agree on byte order and layout. They
  // do, since the worker is a fork of its parent.
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void PutText(std::string& out, const UTF16String& text) {
  // The count is in UTF-16 units, not bytes: "ab" is written as the count 2 and then 4 bytes, 8 in
  // all.
  Put(out, static_cast<uint32_t>(text.size()));
  out.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t));
}

// Reads fields from a payload; every read checks what is left first.
class Reader {
 public:
  // Keeps only a view: the bytes must outlive the reader.
  explicit Reader(std::string_view bytes) : mBytes(bytes) {}

  template <typename Number>
  bool Get(Number& value) {
    if (mBytes.size() < sizeof value) return false;
    std::memcpy(&value, mBytes.data(), sizeof value);
    mBytes.remove_prefix(sizeof value);
    return true;
  }

  bool GetText(UTF16String& text) {
    uint32_t count = 0;
    // Dividing the bytes left, instead of multiplying the count, cannot overflow. Checking before
    // the resize keeps a bad count from causing a huge allocation. With 7 bytes left, a count of 3
    // passes and 4 fails.
    if (!Get(count) || count > mBytes.size() / sizeof(char16_t)) return false;
    text.resize(count);
    std::memcpy(text.data(), mBytes.data(), count * sizeof(char16_t));
    mBytes.remove_prefix(count * sizeof(char16_t));
    return true;
  }

  bool GetBytes(std::string& bytes) {
    uint32_t count = 0;
    if (!Get(count) || count > mBytes.size()) return false;
    bytes.assign(mBytes.data(), count);
    mBytes.remove_prefix(count);
    return true;
  }

  bool AtEnd() const { return mBytes.empty(); }
  size_t Left() const { return mBytes.size(); }

 private:
  std::string_view mBytes;
};

std::string Framed(RecordType type, std::string_view payload) {
  std::string record;
  record.reserve(5 + payload.size());
  Put(record, static_cast<uint8_t>(type));
  Put(record, static_cast<uint32_t>(payload.size()));
  record.append(payload);
  return record;
}

// The type byte and the 4-byte length that Framed puts before a payload.
constexpr size_t kFrameBytes = 5;

// These numbers travel in the record: PutValue writes them and WalkKey switches on them.
enum class ValueType : uint8_t { kUInt32 = 1, kUInt64 = 2, kString = 3, kBinary = 4 };

void PutBytes(std::string& out, std::string_view bytes) {
  Put(out, static_cast<uint32_t>(bytes.size()));
  out.append(bytes);
}

// A value of whichever type it holds; false when it is none of them.
bool PutValue(std::string& out, const XKT::RegistryKey& key, const UTF16String& name) {
  // The type is found by trying each typed read in turn; a negative result moves on to the next.
  if (uint32_t number = 0; key.GetUInt32Value(name, number) >= 0) {
    Put(out, ValueType::kUInt32);
    PutBytes(out, std::string_view(reinterpret_cast<const char*>(&number), sizeof number));
  } else if (uint64_t wide = 0; key.GetUInt64Value(name, wide) >= 0) {
    Put(out, ValueType::kUInt64);
    PutBytes(out, std::string_view(reinterpret_cast<const char*>(&wide), sizeof wide));
  } else if (UTF16String text; key.GetStringValue(name, text) >= 0) {
    Put(out, ValueType::kString);
    PutBytes(out, std::string_view(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t)));
  } else if (std::vector<uint8_t> binary; key.GetBinaryValue(name, binary) >= 0) {
    Put(out, ValueType::kBinary);
    PutBytes(out, std::string_view(reinterpret_cast<const char*>(binary.data()), binary.size()));
  } else {
    return false;
  }
  return true;
}

void PutKey(std::string& out, const XKT::RegistryKey& key) {
  std::vector<UTF16String> names;
  key.EnumerateValueNames(names);
  std::string values;
  uint32_t count = 0;
  for (const UTF16String& name : names) {
    // Each value is built apart and added only when complete, so one that cannot be read leaves no
    // stray name and the count stays right.
    std::string value;
    PutText(value, name);
    if (!PutValue(value, key, name)) continue;  // deleted meanwhile
    values += value;
    ++count;
  }
  // The count goes before the values but is known only after reading them, hence the separate
  // buffer. A key with no values and no subkeys takes 8 bytes, two zero counts.
  Put(out, count);
  out += values;
  std::vector<XKT::RegistryKey> subKeys;
  key.EnumerateSubKeys(subKeys);
  Put(out, static_cast<uint32_t>(subKeys.size()));
  for (const XKT::RegistryKey& subKey : subKeys) {
    PutText(out, subKey.GetName());
    PutKey(out, subKey);
  }
}

// Walks an encoded key, checking every length; writes it into `target`
// when there is one (`written` turns false when a write fails).
bool WalkKey(Reader& reader, XKT::RegistryKey* target, bool& written, int depth) {
  uint32_t values = 0, subKeys = 0;
  // The depth limit bounds the recursion on received bytes. An encoded value takes at least 9
  // bytes (name length, type, data length), so a count above the bytes left cannot be true.
  if (depth > 64 || !reader.Get(values) || values > reader.Left()) return false;
  for (uint32_t i = 0; i < values; ++i) {
    UTF16String name;
    uint8_t type = 0;
    std::string data;
    if (!reader.GetText(name) || !reader.Get(type) || !reader.GetBytes(data)) return false;
    int32_t result = 0;
    switch (static_cast<ValueType>(type)) {
      case ValueType::kUInt32: {
        uint32_t number = 0;
        if (data.size() != sizeof number) return false;
        std::memcpy(&number, data.data(), sizeof number);
        if (target) result = target->SetUInt32Value(name, number);
        break;
      }
      case ValueType::kUInt64: {
        uint64_t wide = 0;
        if (data.size() != sizeof wide) return false;
        std::memcpy(&wide, data.data(), sizeof wide);
        if (target) result = target->SetUInt64Value(name, wide);
        break;
      }
      case ValueType::kString: {
        if (data.size() % sizeof(char16_t) != 0) return false;
        UTF16String text(data.size() / sizeof(char16_t), u'\0');
        std::memcpy(text.data(), data.data(), data.size());
        if (target) result = target->SetStringValue(name, text);
        break;
      }
      case ValueType::kBinary:
        if (target) result = target->SetBinaryValue(name, std::vector<uint8_t>(data.begin(), data.end()));
        break;
      default:
        return false;
    }
    // A refused write does not stop the walk: the remaining values and keys are still tried. The
    // flag is only ever cleared here, so the caller must start it as true.
    if (result < 0) written = false;
  }
  if (!reader.Get(subKeys) || subKeys > reader.Left()) return false;
  for (uint32_t i = 0; i < subKeys; ++i) {
    UTF16String name;
    if (!reader.GetText(name)) return false;
    XKT::RegistryKey subKey;
    XKT::RegistryKey* subTarget = nullptr;
    if (target) {
      // When the subkey cannot be made, its encoding is still walked without a target, because
      // only that brings the reader to the next sibling.
      if (subKey.Create(*target, name) >= 0)
        subTarget = &subKey;
      else
        written = false;
    }
    if (!WalkKey(reader, subTarget, written, depth + 1)) return false;
  }
  return true;
}

}  // namespace

std::string EncodeCacheKeyRecord(uint32_t index, const XKT::RegistryKey* fileKey) {
  std::string payload;
  Put(payload, index);
  // A null key and a closed one are encoded alike: a zero byte with no key after it.
  const bool present = fileKey && fileKey->IsOpen();
  Put(payload, static_cast<uint8_t>(present ? 1 : 0));
  if (present) PutKey(payload, *fileKey);
  return Framed(RecordType::kCacheKey, payload);
}

std::optional<CacheKeyRecord> DecodeCacheKeyRecord(std::string_view payload) {
  Reader reader(payload);
  CacheKeyRecord record;
  uint8_t present = 0;
  if (!reader.Get(record.index) || !reader.Get(present) || present > 1) return std::nullopt;
  record.present = present == 1;
  // What the reader has left marks where the key begins: in a 25-byte payload, 5 bytes are read,
  // 20 are left, and the key starts at 25 - 20 = 5.
  const std::string_view key = payload.substr(payload.size() - reader.Left());
  if (record.present) {
    bool written = true;
    // Without a target this walk only checks; nothing is written.
    if (!WalkKey(reader, nullptr, written, 0)) return std::nullopt;
  }
  if (!reader.AtEnd()) return std::nullopt;
  record.key = std::string(key);
  return record;
}

bool WriteCacheKeyCopy(std::string_view key, XKT::RegistryKey& fileKey) {
  Reader reader(key);
  bool written = true;
  // False can come after some values were already written, so the key may then be partly filled.
  return WalkKey(reader, &fileKey, written, 0) && written;
}

std::string EncodeLogRecord(std::string_view bytes) { return Framed(RecordType::kLog, bytes); }

std::string EncodeReportRecord(uint32_t index, const PlugHarbor::PluginFileReport& report) {
  std::string payload;
  Put(payload, index);
  Put(payload, static_cast<int32_t>(report.outcome));
  Put(payload, static_cast<int64_t>(report.duration.count()));
  Put(payload, static_cast<uint8_t>(report.cacheRefused ? 1 : 0));
  Put(payload, static_cast<uint32_t>(report.loaders.size()));
  for (const kelpcore::utility::Guid& loader : report.loaders) Put(payload, loader.GetGUID());
  PutText(payload, report.reason);
  Put(payload, static_cast<uint32_t>(report.metaPlugins.size()));
  for (const PlugHarbor::MetaPluginEntryReport& entry : report.metaPlugins) {
    Put(payload, entry.index);
    Put(payload, entry.kind);
    PutText(payload, entry.name);
    PutText(payload, entry.matchName);
  }
  return Framed(RecordType::kReport, payload);
}

std::string EncodeCommittedRecord(bool stored) {
  return Framed(RecordType::kCommitted, std::string(1, stored ? '\1' : '\0'));
}

std::optional<Record> TakeRecord(std::string& buffer, bool& malformed) {
  // An incomplete record leaves the buffer and `malformed` untouched; the caller appends more
  // bytes and asks again.
  if (buffer.size() < kFrameBytes) return std::nullopt;
  uint8_t type = 0;
  uint32_t length = 0;
  std::memcpy(&type, buffer.data(), 1);
  std::memcpy(&length, buffer.data() + 1, 4);
  // Checked before waiting for the payload, so a bad length is refused at once. The range test
  // relies on kLog and kCacheKey being the lowest and highest types.
  if (type < static_cast<uint8_t>(RecordType::kLog) || type > static_cast<uint8_t>(RecordType::kCacheKey) ||
      length > kMaxRecordBytes) {
    malformed = true;
    return std::nullopt;
  }
  // With a length of 10, a buffer of 12 bytes holds only 7 of the payload and must wait; at 15 the
  // record is taken.
  if (buffer.size() - kFrameBytes < length) return std::nullopt;
  Record record{static_cast<RecordType>(type), buffer.substr(kFrameBytes, length)};
  buffer.erase(0, kFrameBytes + length);
  return record;
}

std::optional<FileReportRecord> DecodeReportRecord(std::string_view payload) {
  Reader reader(payload);
  FileReportRecord record;
  PlugHarbor::PluginFileReport& report = record.report;
  int32_t outcome = 0;
  int64_t duration = 0;
  uint32_t loaders = 0, entries = 0;
  uint8_t cacheRefused = 0;
  if (!reader.Get(record.index) || !reader.Get(outcome) || !reader.Get(duration) || !reader.Get(cacheRefused) ||
      !reader.Get(loaders))
    return std::nullopt;
  report.cacheRefused = cacheRefused != 0;
  // Tested while still a number, so that only values between the first and last outcome are cast
  // to the enum.
  if (outcome < static_cast<int32_t>(PlugHarbor::PluginFileOutcome::kRestoredFromCache) ||
      outcome > static_cast<int32_t>(PlugHarbor::PluginFileOutcome::kNotLoaded))
    return std::nullopt;
  report.outcome = static_cast<PlugHarbor::PluginFileOutcome>(outcome);
  report.duration = std::chrono::nanoseconds(duration);
  // The count needs no check of its own: an entry is added only after its bytes were read, so a
  // count that is too large fails when the payload runs out.
  for (uint32_t i = 0; i < loaders; ++i) {
    GUID guid;
    if (!reader.Get(guid)) return std::nullopt;
    report.loaders.emplace_back(guid);
  }
  if (!reader.GetText(report.reason) || !reader.Get(entries)) return std::nullopt;
  for (uint32_t i = 0; i < entries; ++i) {
    PlugHarbor::MetaPluginEntryReport entry;
    if (!reader.Get(entry.index) || !reader.Get(entry.kind) || !reader.GetText(entry.name) ||
        !reader.GetText(entry.matchName))
      return std::nullopt;
    report.metaPlugins.push_back(std::move(entry));
  }
  if (!reader.AtEnd()) return std::nullopt;
  return record;
}

std::optional<bool> DecodeCommittedRecord(std::string_view payload) {
  // Nothing means malformed, which the parent holds against the worker; false is a valid answer,
  // that the store refused the writes.
  if (payload.size() != 1 || static_cast<uint8_t>(payload[0]) > 1) return std::nullopt;
  return payload[0] == '\1';
}

}  // namespace ML::prescan
