#include "PrescanRecords.h"

#include <cstring>

namespace ML::prescan {
namespace {

template <typename Number>
void Put(std::string& out, Number value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void PutText(std::string& out, const UTF16String& text) {
  Put(out, static_cast<uint32_t>(text.size()));
  out.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t));
}

// Reads fields from a payload; every read checks what is left first.
class Reader {
 public:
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
    if (!Get(count) || count > mBytes.size() / sizeof(char16_t)) return false;
    text.resize(count);
    std::memcpy(text.data(), mBytes.data(), count * sizeof(char16_t));
    mBytes.remove_prefix(count * sizeof(char16_t));
    return true;
  }

  bool AtEnd() const { return mBytes.empty(); }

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

constexpr size_t kFrameBytes = 5;

}  // namespace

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
  if (buffer.size() < kFrameBytes) return std::nullopt;
  uint8_t type = 0;
  uint32_t length = 0;
  std::memcpy(&type, buffer.data(), 1);
  std::memcpy(&length, buffer.data() + 1, 4);
  if (type < static_cast<uint8_t>(RecordType::kLog) || type > static_cast<uint8_t>(RecordType::kCommitted) ||
      length > kMaxRecordBytes) {
    malformed = true;
    return std::nullopt;
  }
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
  if (outcome < static_cast<int32_t>(PlugHarbor::PluginFileOutcome::kRestoredFromCache) ||
      outcome > static_cast<int32_t>(PlugHarbor::PluginFileOutcome::kNotLoaded))
    return std::nullopt;
  report.outcome = static_cast<PlugHarbor::PluginFileOutcome>(outcome);
  report.duration = std::chrono::nanoseconds(duration);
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
  if (payload.size() != 1 || static_cast<uint8_t>(payload[0]) > 1) return std::nullopt;
  return payload[0] == '\1';
}

}  // namespace ML::prescan
