// The PiPL object: its life, its identifiers, its accessors and the reads of
// raw properties.
#include "PlugHarbor/PiPL.h"

#include <cstring>
#include <new>
#include <stdexcept>

#include "PiPLCreate.h"
#include "PiPLFormat.h"
#include "XKT/ResourceCollection.h"
#include "kelpcore/Text.h"

namespace ML {
namespace {

// Hands a resource back to its collection however the reading ends.
class ResourceHold {
 public:
  ResourceHold(XKT::ResourceCollection& resources, const uint8_t* data)
      : mResources(resources), mData(data) {}
  ~ResourceHold() { mResources.ReleaseResource(mData); }
  ResourceHold(const ResourceHold&) = delete;
  ResourceHold& operator=(const ResourceHold&) = delete;

 private:
  XKT::ResourceCollection& mResources;
  const uint8_t* mData;
};

// The two bytes before the property list in a "PiPL" resource.
constexpr size_t kResourcePrefixSize = 2;

}  // namespace

XKT::InterfaceRef<PiPL> CreateEmptyPiPL() { return XKT::InterfaceRef<PiPL>(new PiPL()); }

PiPL::PiPL() = default;
PiPL::~PiPL() = default;

// One allocation holds the object and, right after it, its copy of the list.
XKT::InterfaceRef<IPiPL> PiPL::Create(const std::vector<char>& bytes) {
  if (bytes.empty()) throw std::out_of_range("ML::PiPL::Create: the property list is empty");
  void* memory = ::operator new(sizeof(PiPL) + bytes.size());
  auto* const pipl = new (memory) PiPL();
  // From here the reference frees the allocation, should the parse throw.
  XKT::InterfaceRef<IPiPL> ref(pipl);
  auto* const copy = static_cast<uint8_t*>(memory) + sizeof(PiPL);
  std::memcpy(copy, bytes.data(), bytes.size());
  pipl->mBytes = std::span<const uint8_t>(copy, bytes.size());
  pipl->Parse();
  return ref;
}

void PiPL::operator delete(PiPL* pipl, std::destroying_delete_t) {
  // The whole object's address, should a derived class put PiPL elsewhere.
  void* const memory = dynamic_cast<void*>(pipl);
  pipl->~PiPL();
  ::operator delete(memory);
}

void PiPL::LoadFromResource(XKT::ResourceCollection& resources) {
  const uint8_t* data = nullptr;
  size_t size = 0;
  if (!resources.FindResource(u"PiPL", data, size)) return;
  ResourceHold hold(resources, data);
  if (data == nullptr || size < kResourcePrefixSize) return;
  HoldBytes(std::vector<uint8_t>(data + kResourcePrefixSize, data + size));
  Parse();
}

void PiPL::HoldBytes(std::vector<uint8_t> bytes) {
  // The texts that read the old bytes take copies before those go.
  for (TextValue* text : {&mName, &mCategory, &mEntryPointName}) text->Detach();
  mOwnedBytes = std::move(bytes);
  mBytes = mOwnedBytes;
}

UTF16String PiPL::TextValue::Get() const {
  return mAscii.empty() ? mMade : kelpcore::utility::AsciiToUTF16(mAscii);
}

void PiPL::TextValue::SetPlainAscii(std::string_view ascii) {
  mAscii = ascii;
  mMade = UTF16String();
}

void PiPL::TextValue::Set(UTF16String text) {
  mAscii = {};
  mMade = std::move(text);
}

void PiPL::TextValue::Detach() {
  if (!mAscii.empty()) Set(Get());
}

int32_t PiPL::AddRef() { return mRefCount.Increment(); }

int32_t PiPL::Release() {
  const int32_t count = mRefCount.Decrement();
  if (count == 0) delete this;
  return count;
}

XKT::XKTRESULT PiPL::QueryInterface(const GUID& iid, void** out) {
  if (out == nullptr) return XKT::kNoInterface;
  if (iid == IID_IPiPL || iid == IID_XKTUnknown) {
    AddRef();
    *out = static_cast<IPiPL*>(this);
    return XKT::kSuccess;
  }
  *out = nullptr;
  return XKT::kNoInterface;
}

XKT::InterfaceRef<PiPL> PiPL::GetSelfRef() { return XKT::InterfaceRef<PiPL>(this); }

int32_t PiPL::GetVersion() const { return mVersion; }
int32_t PiPL::GetSpecVersion() const { return mSpecVersion; }
int32_t PiPL::GetKind() const { return mKind; }
UTF16String PiPL::GetName() const { return mName.Get(); }
XKT::ImmutableString PiPL::GetMatchName() const { return mMatchName; }
UTF16String PiPL::GetCategory() const { return mCategory.Get(); }
UTF16String PiPL::GetEntryPointName() const { return mEntryPointName.Get(); }
bool PiPL::IsEmpty() const { return mBytes.empty(); }

std::optional<std::span<const uint8_t>> PiPL::FindProperty(int32_t key, uint32_t id) const {
  if (auto record = pipl::FindProperty(mBytes, key, id)) return record->data;
  return std::nullopt;
}

int32_t PiPL::GetPropertySize(int32_t key) const {
  const auto data = FindProperty(key, 0);
  return data ? static_cast<int32_t>(data->size()) : -1;
}

int32_t PiPL::GetProperty(int32_t key, std::vector<char>& out) const {
  const auto data = FindProperty(key, 0);
  if (!data) {
    out.clear();
    return -1;
  }
  out.assign(data->begin(), data->end());
  return 0;
}

}  // namespace ML
