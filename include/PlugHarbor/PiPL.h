// Plug-in property lists (PiPL): the binary list of tagged properties with
// which every plug-in module describes itself.
//
// The list is little-endian whatever the host's byte order:
//   offset 0  list version (int32, not read)
//   offset 4  property count (int32; below 1 means no properties)
//   offset 8  records: vendor code, key (a four-character code), id (uint32),
//             data length (uint32), data, zero padding to a multiple of 4.
// Every read is bounds-checked against the bytes held: a record whose header
// or data would run past the end of the list, and every record after it, is
// missing; nothing is ever read past the data.
//
// An ML::PiPL is created empty, receives its bytes once (LoadFromResource,
// Create or ReadFromRegistry), is parsed right then, and is only read after
// that. Inside the library an empty PiPL is made with ML::CreateEmptyPiPL
// (Src/PiPLCreate.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "PlugHarbor/Export.h"
#include "WinTypes.h"
#include "XKT/ImmutableString.h"
#include "XKT/InterfaceRef.h"
#include "XKT/Unknown.h"
#include "kelpcore/StringTypes.h"

namespace XKT {
class RegistryKey;
class ResourceCollection;
}  // namespace XKT

namespace kelpcore {
class UTF16OutputStream;
}

// The data of the aFLT property: the legacy filter record, 68 bytes.
struct ANIM_FilterInfo {
  int32_t majorVersion;
  int32_t minorVersion;
  uint8_t unused8[4];
  uint32_t flags;
  int32_t numParameters;
  uint8_t unused20[48];  // copied unchanged
};
static_assert(sizeof(ANIM_FilterInfo) == 68, "ANIM_FilterInfo is 68 bytes");
static_assert(offsetof(ANIM_FilterInfo, flags) == 12);
static_assert(offsetof(ANIM_FilterInfo, numParameters) == 16);

// One legacy parameter description, 100 bytes packed on 4-byte boundaries.
#pragma pack(push, 4)
struct ANIM_ParamAtom {
  char name[32];  // system code page; zero-terminated when shorter than 32 bytes
  int32_t id;
  int32_t dataType;
  uint8_t unused40[4];
  double validMin;
  double validMax;
  uint8_t unused60[40];  // copied unchanged
};
#pragma pack(pop)
static_assert(sizeof(ANIM_ParamAtom) == 100, "ANIM_ParamAtom is 100 bytes");
static_assert(offsetof(ANIM_ParamAtom, id) == 32);
static_assert(offsetof(ANIM_ParamAtom, dataType) == 36);
static_assert(offsetof(ANIM_ParamAtom, validMin) == 44);
static_assert(offsetof(ANIM_ParamAtom, validMax) == 52);
static_assert(offsetof(ANIM_ParamAtom, unused60) == 60);

namespace ML {

// Property keys: four-character codes, first character in the most
// significant byte.
constexpr int32_t kPiPLKey_MatchName = 0x654D4E41;      // 'eMNA', Pascal string
constexpr int32_t kPiPLKey_Name = 0x6E616D65;           // 'name', Pascal string
constexpr int32_t kPiPLKey_Category = 0x63617467;       // 'catg', Pascal string
constexpr int32_t kPiPLKey_Version = 0x65505652;        // 'ePVR', integer
constexpr int32_t kPiPLKey_LegacyVersion = 0x76657273;  // 'vers', integer (when no ePVR)
constexpr int32_t kPiPLKey_SpecVersion = 0x65535652;    // 'eSVR', integer
constexpr int32_t kPiPLKey_Kind = 0x6B696E64;           // 'kind', four-character code
constexpr int32_t kPiPLKey_EntryPoint = 0x77783836;     // 'wx86', C string
constexpr int32_t kPiPLKey_FilterInfo = 0x61464C54;     // 'aFLT', ANIM_FilterInfo
constexpr int32_t kPiPLKey_ParamAtom = 0x61504152;      // 'aPAR', id = parameter index

// Kinds that give the match name a prefix.
constexpr int32_t kPiPLKind_QuickFilter = 0x3751464D;  // '7QFM': "QK."
constexpr int32_t kPiPLKind_VideoFilter = 0x56466C74;  // 'VFlt': "MV."
constexpr int32_t kPiPLKind_Effect = 0x65464B54;       // 'eFKT': "TZ."

// {DB54DBA9-98F0-4122-93DF-D60996C9713A}
inline constexpr GUID IID_IPiPL = {
    0xDB54DBA9, 0x98F0, 0x4122, {0x93, 0xDF, 0xD6, 0x09, 0x96, 0xC9, 0x71, 0x3A}};

// The host's view of one property list. The order of the virtual operations
// is part of the contract with the host.
class PLUGHARBOR_EXPORT IPiPL : public XKTUnknown {
 public:
  virtual int32_t GetVersion() const = 0;
  virtual int32_t GetSpecVersion() const = 0;
  // A four-character code.
  virtual int32_t GetKind() const = 0;
  virtual UTF16String GetName() const = 0;
  virtual XKT::ImmutableString GetMatchName() const = 0;
  virtual UTF16String GetCategory() const = 0;
  virtual UTF16String GetEntryPointName() const = 0;
  // The data length of the property `key` with id 0, or -1 when missing.
  virtual int32_t GetPropertySize(int32_t key) const = 0;
  // Replaces `out` with the data of the property `key` with id 0 and returns
  // 0; empties `out` and returns -1 when missing.
  virtual int32_t GetProperty(int32_t key, std::vector<char>& out) const = 0;
  // Fills `out` from the aFLT property and returns 0; -1 and `out` untouched
  // when missing. A property shorter than 68 bytes gives its bytes followed
  // by zeros.
  virtual int32_t GetAnimFilterInfo(ANIM_FilterInfo* out) const = 0;
  // Fills `out` from the aPAR property whose id is `index` and returns 0.
  // Returns -1 with `out` untouched when there is none (or `index` is
  // negative) and for a plain record longer than 100 bytes. A localised
  // record ("$$$/" key in its first 96 bytes, then the atom from its id on)
  // gets the key's text in the system code page, cut to 31 bytes, as name.
  // A record shorter than its form gives its bytes followed by zeros.
  virtual int32_t GetAnimParamProperty(int32_t index, ANIM_ParamAtom* out) const = 0;
  // True when no bytes are held.
  virtual bool IsEmpty() const = 0;
  // Reads "HasPipl" and, when it is not 0, the binary "Pipl" into this PiPL
  // and parses it. 0 on success; the registry's negative result otherwise,
  // with this PiPL unchanged.
  virtual int32_t ReadFromRegistry(XKT::RegistryKey& key) = 0;
  // Writes "Pipl" (only when bytes are held) and then "HasPipl" (1 or 0).
  // Returns the registry's result; a failed "Pipl" write skips "HasPipl".
  virtual int32_t WriteToRegistry(XKT::RegistryKey& key) const = 0;
  // Writes a readable description: the parsed values, the filter record and
  // each parameter record present, each line ended by a line feed.
  virtual void DumpInfo(kelpcore::UTF16OutputStream& out) const = 0;
};

class PLUGHARBOR_EXPORT PiPL : public IPiPL {
 public:
  // An empty PiPL: no bytes, empty texts, zero numbers.
  PiPL();
  ~PiPL() override;
  PiPL(const PiPL&) = delete;
  PiPL& operator=(const PiPL&) = delete;

  // A new PiPL holding a copy of `bytes` (a property list without the two
  // leading bytes of a resource), parsed. Throws std::out_of_range when
  // `bytes` is empty.
  static XKT::InterfaceRef<IPiPL> Create(const std::vector<char>& bytes);

  // Copies the module's "PiPL" resource, less its two leading bytes, into
  // this PiPL and parses it. Without such a resource (or with one shorter
  // than 2 bytes) nothing changes. The resource is always handed back.
  void LoadFromResource(XKT::ResourceCollection& resources);

  int32_t AddRef() override;
  int32_t Release() override;
  XKT::XKTRESULT QueryInterface(const GUID& iid, void** out) override;

  int32_t GetVersion() const override;
  int32_t GetSpecVersion() const override;
  int32_t GetKind() const override;
  UTF16String GetName() const override;
  XKT::ImmutableString GetMatchName() const override;
  UTF16String GetCategory() const override;
  UTF16String GetEntryPointName() const override;
  int32_t GetPropertySize(int32_t key) const override;
  int32_t GetProperty(int32_t key, std::vector<char>& out) const override;
  int32_t GetAnimFilterInfo(ANIM_FilterInfo* out) const override;
  int32_t GetAnimParamProperty(int32_t index, ANIM_ParamAtom* out) const override;
  bool IsEmpty() const override;
  int32_t ReadFromRegistry(XKT::RegistryKey& key) override;
  int32_t WriteToRegistry(XKT::RegistryKey& key) const override;
  void DumpInfo(kelpcore::UTF16OutputStream& out) const override;

  // A new counted reference to this object.
  virtual XKT::InterfaceRef<PiPL> GetSelfRef();

  // Destroys a PiPL and frees its allocation, whether it was made with new
  // or by Create, which keeps the list's bytes in the same allocation right
  // after the object.
  static void operator delete(PiPL* pipl, std::destroying_delete_t);

 private:
  // A text value: either plain ASCII bytes of the list held, widened at each
  // read (which is all their conversion would do), or a text the parse made.
  class TextValue {
   public:
    UTF16String Get() const;
    // `ascii` lies in the bytes held and is not empty.
    void SetPlainAscii(std::string_view ascii);
    void Set(UTF16String text);
    // Makes the text its own, before the bytes it reads go.
    void Detach();

   private:
    std::string_view mAscii;
    UTF16String mMade;
  };

  // The data of the first record with this key and id, bounds-checked;
  // nullopt when there is none.
  std::optional<std::span<const uint8_t>> FindProperty(int32_t key, uint32_t id) const;
  // Holds `bytes` in place of the bytes held (no bytes: empty).
  void HoldBytes(std::vector<uint8_t> bytes);
  // Extracts the values from the bytes just stored; values whose property is
  // missing keep what they held.
  void Parse();
  void DumpFilterRecords(kelpcore::UTF16OutputStream& out) const;

  XKT::RefCount mRefCount;
  // The list: right after the object for one made by Create, else mOwnedBytes.
  std::span<const uint8_t> mBytes;
  std::vector<uint8_t> mOwnedBytes;
  TextValue mName;
  XKT::ImmutableString mMatchName;
  TextValue mCategory;
  int32_t mKind = 0;
  int32_t mVersion = 0;
  int32_t mSpecVersion = 0;
  TextValue mEntryPointName;
};

}  // namespace ML
