#include <span>
#include <utility>

#include "RegistryNames.h"
#include "RegistryStores.h"
#include "XKT/Registry.h"

namespace XKT {

using registry::KeyRecord;
using registry::RegistryStore;
using registry::StoredValue;
using registry::ValueType;

struct RegistryKey::Impl {
  std::shared_ptr<RegistryStore> store;
  int64_t id = RegistryStore::kRootKeyId;
  int32_t root = -1;
  RegistryAccess access = RegistryAccess::kRead;
  UTF16String name;
  UTF16String path;

  bool CanWrite() const { return access == RegistryAccess::kReadWrite; }

  // The key reached from this one through `records` (one per key name).
  // Its path is built in one allocation, and its name is moved out of the
  // last record.
  std::unique_ptr<Impl> Descend(std::span<KeyRecord> records, RegistryAccess childAccess) const {
    auto child = std::make_unique<Impl>();
    child->store = store;
    child->id = id;
    child->root = root;
    child->access = childAccess;
    if (records.empty()) {
      child->name = name;
      child->path = path;
      return child;
    }
    size_t length = path.size();
    for (const KeyRecord& record : records) length += 1 + record.name.size();
    child->path.reserve(length);
    child->path = path;
    for (const KeyRecord& record : records) {
      if (!child->path.empty()) child->path += u'\\';
      child->path += record.name;
    }
    child->id = records.back().id;
    child->name = std::move(records.back().name);
    return child;
  }
};

namespace {

// The key handle of a root, from which paths are followed.
std::unique_ptr<RegistryKey::Impl> RootImpl(int32_t root) {
  auto store = registry::AcquireStore(root);
  if (!store) return nullptr;
  auto impl = std::make_unique<RegistryKey::Impl>();
  impl->store = std::move(store);
  impl->root = root;
  impl->access = RegistryAccess::kReadWrite;
  return impl;
}

}  // namespace

RegistryKey::RegistryKey() = default;
RegistryKey::~RegistryKey() = default;
RegistryKey::RegistryKey(RegistryKey&&) noexcept = default;
RegistryKey& RegistryKey::operator=(RegistryKey&&) noexcept = default;

int32_t RegistryKey::Open(int32_t root, const UTF16String& path, RegistryAccess access) {
  Close();
  auto base = RootImpl(root);
  if (!base) return kRegistry_InvalidArgument;
  std::vector<KeyRecord> records;
  const int32_t rc =
      base->store->FindPath(RegistryStore::kRootKeyId, registry::SplitKeyPath(path), records);
  if (rc < 0) return rc;
  mImpl = base->Descend(records, access);
  return rc;
}

int32_t RegistryKey::Open(RegistryKey& parent, const UTF16String& name, RegistryAccess access) {
  if (!parent.mImpl) {
    Close();
    return kRegistry_AccessDenied;
  }
  if (name.empty()) {
    Close();
    return kRegistry_InvalidArgument;
  }
  std::vector<KeyRecord> records;
  const int32_t rc = parent.mImpl->store->FindPath(parent.mImpl->id, {name}, records);
  std::unique_ptr<Impl> child = rc < 0 ? nullptr : parent.mImpl->Descend(records, access);
  mImpl = std::move(child);  // `parent` may be this key
  return rc;
}

int32_t RegistryKey::Create(int32_t root, const UTF16String& path) {
  Close();
  auto base = RootImpl(root);
  if (!base) return kRegistry_InvalidArgument;
  std::vector<KeyRecord> records;
  const int32_t rc =
      base->store->CreatePath(RegistryStore::kRootKeyId, registry::SplitKeyPath(path), records);
  if (rc < 0) return rc;
  mImpl = base->Descend(records, RegistryAccess::kReadWrite);
  return rc;
}

int32_t RegistryKey::Create(RegistryKey& parent, const UTF16String& name) {
  int32_t rc = kRegistry_Success;
  if (!parent.mImpl || !parent.mImpl->CanWrite()) rc = kRegistry_AccessDenied;
  else if (name.empty()) rc = kRegistry_InvalidArgument;
  std::vector<KeyRecord> records;
  if (rc == 0) rc = parent.mImpl->store->CreatePath(parent.mImpl->id, {name}, records);
  std::unique_ptr<Impl> child = rc < 0 ? nullptr : parent.mImpl->Descend(records, RegistryAccess::kReadWrite);
  mImpl = std::move(child);  // `parent` may be this key
  return rc;
}

void RegistryKey::Close() { mImpl.reset(); }

bool RegistryKey::IsOpen() const { return mImpl != nullptr; }

int32_t RegistryKey::DeleteSubKey(const UTF16String& name) {
  if (!mImpl || !mImpl->CanWrite()) return kRegistry_AccessDenied;
  if (name.empty()) return kRegistry_InvalidArgument;
  return mImpl->store->DeleteChild(mImpl->id, name);
}

int32_t RegistryKey::DeleteValue(const UTF16String& name) {
  if (!mImpl || !mImpl->CanWrite()) return kRegistry_AccessDenied;
  return mImpl->store->DeleteValue(mImpl->id, name);
}

namespace {

template <class T>
int32_t ReadAs(const std::unique_ptr<RegistryKey::Impl>& impl, const UTF16String& name, ValueType type,
               T& out) {
  if (!impl) return kRegistry_AccessDenied;
  StoredValue value;
  const int32_t rc = impl->store->ReadValue(impl->id, name, type, value);
  if (rc == 0) out = std::move(std::get<T>(value));
  return rc;
}

int32_t WriteAs(const std::unique_ptr<RegistryKey::Impl>& impl, const UTF16String& name,
                const StoredValue& value) {
  if (!impl || !impl->CanWrite()) return kRegistry_AccessDenied;
  return impl->store->WriteValue(impl->id, name, value);
}

}  // namespace

int32_t RegistryKey::GetUInt32Value(const UTF16String& name, uint32_t& out) const {
  return ReadAs(mImpl, name, ValueType::kUInt32, out);
}
int32_t RegistryKey::SetUInt32Value(const UTF16String& name, uint32_t value) {
  return WriteAs(mImpl, name, StoredValue(value));
}
int32_t RegistryKey::GetUInt64Value(const UTF16String& name, uint64_t& out) const {
  return ReadAs(mImpl, name, ValueType::kUInt64, out);
}
int32_t RegistryKey::SetUInt64Value(const UTF16String& name, uint64_t value) {
  return WriteAs(mImpl, name, StoredValue(value));
}
int32_t RegistryKey::GetStringValue(const UTF16String& name, UTF16String& out) const {
  return ReadAs(mImpl, name, ValueType::kString, out);
}
int32_t RegistryKey::SetStringValue(const UTF16String& name, const UTF16String& value) {
  return WriteAs(mImpl, name, StoredValue(value));
}
int32_t RegistryKey::GetBinaryValue(const UTF16String& name, std::vector<uint8_t>& out) const {
  return ReadAs(mImpl, name, ValueType::kBinary, out);
}
int32_t RegistryKey::SetBinaryValue(const UTF16String& name, const std::vector<uint8_t>& value) {
  return WriteAs(mImpl, name, StoredValue(value));
}

int32_t RegistryKey::EnumerateSubKeys(std::vector<RegistryKey>& out) const {
  out.clear();
  if (!mImpl) return kRegistry_AccessDenied;
  std::vector<KeyRecord> children;
  const int32_t rc = mImpl->store->ListChildren(mImpl->id, children);
  if (rc < 0) return rc;
  out.reserve(children.size());
  for (KeyRecord& child : children) {
    RegistryKey key;
    key.mImpl = mImpl->Descend(std::span(&child, 1), mImpl->access);
    out.push_back(std::move(key));
  }
  return 0;
}

int32_t RegistryKey::ReadSubtree() const {
  if (!mImpl) return kRegistry_AccessDenied;
  return mImpl->store->ReadSubtree(mImpl->id);
}

int32_t RegistryKey::EnumerateValueNames(std::vector<UTF16String>& out) const {
  out.clear();
  if (!mImpl) return kRegistry_AccessDenied;
  return mImpl->store->ListValueNames(mImpl->id, out);
}

UTF16String RegistryKey::GetName() const { return mImpl ? mImpl->name : UTF16String(); }
UTF16String RegistryKey::GetPath() const { return mImpl ? mImpl->path : UTF16String(); }
int32_t RegistryKey::GetRoot() const { return mImpl ? mImpl->root : -1; }

}  // namespace XKT
