// Builds property lists from fields for tests, benchmarks and the fuzzer's
// seed corpus: little-endian, each record padded to a multiple of 4 bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "PlugHarbor/PiPL.h"

namespace piplbuild {

// The vendor code written into every record; readers ignore it.
constexpr uint32_t kVendor = 0x4D565452;  // 'MVTR'

struct ParamFields {
  std::string name;  // up to 32 bytes; written zero-padded
  int32_t id = 0;
  int32_t dataType = 0;
  double validMin = 0;
  double validMax = 0;
  uint8_t fill = 0;  // the value of the bytes the reader does not interpret
};

inline void AppendUInt32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline void AppendDouble(std::vector<uint8_t>& out, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  AppendUInt32(out, static_cast<uint32_t>(bits));
  AppendUInt32(out, static_cast<uint32_t>(bits >> 32));
}

inline void AppendText(std::vector<uint8_t>& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

// The 68 bytes of a parameter from its id on.
inline std::vector<uint8_t> AtomTail(const ParamFields& p) {
  std::vector<uint8_t> out;
  AppendUInt32(out, static_cast<uint32_t>(p.id));
  AppendUInt32(out, static_cast<uint32_t>(p.dataType));
  out.insert(out.end(), 4, p.fill);
  AppendDouble(out, p.validMin);
  AppendDouble(out, p.validMax);
  out.insert(out.end(), 40, p.fill);
  return out;
}

// The 100 bytes of a plain parameter.
inline std::vector<uint8_t> PlainAtom(const ParamFields& p) {
  std::vector<uint8_t> out(32, 0);
  std::memcpy(out.data(), p.name.data(), std::min<size_t>(p.name.size(), 32));
  const std::vector<uint8_t> tail = AtomTail(p);
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

// The 164 bytes of a localised parameter: the key zero-padded to 96 bytes
// (a key of 96 bytes or more is cut to 96 bytes, without a terminator).
inline std::vector<uint8_t> LocalizedAtom(std::string_view key, const ParamFields& p) {
  std::vector<uint8_t> out(96, 0);
  std::memcpy(out.data(), key.data(), std::min<size_t>(key.size(), 96));
  const std::vector<uint8_t> tail = AtomTail(p);
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

class PiPLBuilder {
 public:
  // A record with raw data.
  PiPLBuilder& Property(int32_t key, std::vector<uint8_t> data, uint32_t id = 0) {
    mRecords.push_back({key, id, std::move(data)});
    return *this;
  }
  // A length byte, then the text.
  PiPLBuilder& Pascal(int32_t key, std::string_view text) {
    std::vector<uint8_t> data{static_cast<uint8_t>(text.size())};
    AppendText(data, text);
    return Property(key, std::move(data));
  }
  PiPLBuilder& Integer(int32_t key, int32_t value) {
    std::vector<uint8_t> data;
    AppendUInt32(data, static_cast<uint32_t>(value));
    return Property(key, std::move(data));
  }
  // The text followed by `zeros` zero bytes.
  PiPLBuilder& CString(int32_t key, std::string_view text, size_t zeros = 1) {
    std::vector<uint8_t> data;
    AppendText(data, text);
    data.insert(data.end(), zeros, 0);
    return Property(key, std::move(data));
  }
  // An aFLT record; `fill` is the value of the bytes the reader copies only.
  PiPLBuilder& FilterInfo(int32_t major, int32_t minor, uint32_t flags, int32_t parameters,
                          uint8_t fill = 0) {
    std::vector<uint8_t> data;
    AppendUInt32(data, static_cast<uint32_t>(major));
    AppendUInt32(data, static_cast<uint32_t>(minor));
    data.insert(data.end(), 4, fill);
    AppendUInt32(data, flags);
    AppendUInt32(data, static_cast<uint32_t>(parameters));
    data.insert(data.end(), 48, fill);
    return Property(ML::kPiPLKey_FilterInfo, std::move(data));
  }
  // An aPAR record of the plain form.
  PiPLBuilder& Param(uint32_t index, const ParamFields& p) {
    return Property(ML::kPiPLKey_ParamAtom, PlainAtom(p), index);
  }
  // An aPAR record of the localised form.
  PiPLBuilder& LocalizedParam(uint32_t index, std::string_view key, const ParamFields& p) {
    return Property(ML::kPiPLKey_ParamAtom, LocalizedAtom(key, p), index);
  }
  // The list version written in the header (readers ignore it).
  PiPLBuilder& Version(int32_t version) {
    mVersion = version;
    return *this;
  }
  // Overrides the property count written in the header.
  PiPLBuilder& Count(int32_t count) {
    mCount = count;
    mCountSet = true;
    return *this;
  }

  // The property list.
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> out;
    AppendUInt32(out, static_cast<uint32_t>(mVersion));
    AppendUInt32(out, static_cast<uint32_t>(mCountSet ? mCount : int32_t(mRecords.size())));
    for (const Record& r : mRecords) {
      AppendUInt32(out, kVendor);
      AppendUInt32(out, static_cast<uint32_t>(r.key));
      AppendUInt32(out, r.id);
      AppendUInt32(out, static_cast<uint32_t>(r.data.size()));
      out.insert(out.end(), r.data.begin(), r.data.end());
      out.insert(out.end(), (4 - r.data.size() % 4) % 4, 0);
    }
    return out;
  }
  std::vector<char> Chars() const {
    const std::vector<uint8_t> bytes = Bytes();
    return {bytes.begin(), bytes.end()};
  }
  // The list as a module's "PiPL" resource: two leading bytes, then the list.
  std::vector<uint8_t> Resource() const {
    std::vector<uint8_t> out{0x01, 0x00};
    const std::vector<uint8_t> bytes = Bytes();
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
  }

 private:
  struct Record {
    int32_t key;
    uint32_t id;
    std::vector<uint8_t> data;
  };
  std::vector<Record> mRecords;
  int32_t mVersion = 0;
  int32_t mCount = 0;
  bool mCountSet = false;
};

}  // namespace piplbuild
