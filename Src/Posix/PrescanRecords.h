// The records a prescan worker sends its parent over their socket: the
// loading log's bytes as the worker writes them, each file's report once
// its decision is complete, a copy of the file's cache key before its
// report, and word that the cache writes of the files reported so far have
// ended their batch. The parent sends the worker nothing but the
// index (4 bytes, native order) of the next file of the list they share;
// closing its end tells the worker that there is no more.
//
// A record is a type byte, a 4-byte length (native order) and the payload.
// Decoding checks every length against the bytes there are: a record cut
// short by a worker's death is incomplete, never read past.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "PlugHarbor/PluginOutcomes.h"
#include "XKT/Registry.h"

namespace ML::prescan {

enum class RecordType : uint8_t { kLog = 1, kReport = 2, kCommitted = 3, kCacheKey = 4 };

// The report of the file at `index` of the list.
struct FileReportRecord {
  uint32_t index = 0;
  PlugHarbor::PluginFileReport report;  // without the path, which the parent knows
};

std::string EncodeLogRecord(std::string_view bytes);
std::string EncodeReportRecord(uint32_t index, const PlugHarbor::PluginFileReport& report);
// The cache writes of every file reported before it have left the worker's
// memory: written to the store (`stored`), or refused by it and so kept in
// the worker's memory only, where they end with it.
std::string EncodeCommittedRecord(bool stored);

struct Record {
  RecordType type = RecordType::kLog;
  std::string payload;
};

// Takes the first complete record from the front of `buffer`; nothing when
// it holds none yet. A record of an unknown type or a length beyond
// kMaxRecordBytes makes `malformed` true (the worker is then not trusted).
std::optional<Record> TakeRecord(std::string& buffer, bool& malformed);
inline constexpr uint32_t kMaxRecordBytes = 64u * 1024 * 1024;

// The report in a kReport payload; nothing when the payload is malformed.
std::optional<FileReportRecord> DecodeReportRecord(std::string_view payload);
// The `stored` of a kCommitted payload; nothing when it is malformed.
std::optional<bool> DecodeCommittedRecord(std::string_view payload);

// The cache key of the file at `index` as the worker sees it (its values
// and every key below it, with its gathered writes), so that the parent can
// write it should the worker end before it committed them. `fileKey` null or
// closed: the file has no key.
std::string EncodeCacheKeyRecord(uint32_t index, const XKT::RegistryKey* fileKey);

struct CacheKeyRecord {
  uint32_t index = 0;
  bool present = false;
  std::string key;  // the encoded key, checked whole
};
// Nothing when the payload is malformed.
std::optional<CacheKeyRecord> DecodeCacheKeyRecord(std::string_view payload);

// Writes the values and keys of an encoded key (a CacheKeyRecord's `key`)
// into `fileKey`, which should be empty; false when a write failed.
bool WriteCacheKeyCopy(std::string_view key, XKT::RegistryKey& fileKey);

}  // namespace ML::prescan
