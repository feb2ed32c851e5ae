#include <cstring>
#include <span>
#include <utility>

#include "RegistryNames.h"
#include "RegistryStores.h"
#include "XKT/Registry.h"

namespace XKT {

using registry::RegistryStore;
using registry::StoredValue;

namespace {

// A walk's scratch (one per thread, so its room is kept), starting at the
// key `id` with the path `path`, whose own name begins at `nameStart`.
registry::KeyLocation& StartWalkAt(int64_t id, size_t nameStart, std::u16string_view path) {
  thread_local registry::KeyLocation at;
  at.id = id;
  at.nameStart = nameStart;
  at.path.assign(path);
  return at;
}

}  // namespace

// A key handle: the store, the key's id and its path, which lies right
// after the handle in the same allocation (a handle is made for every key a
// scan opens).
struct RegistryKey::Impl {
  struct PathRoom {
    size_t units;
  };
  static void* operator new(size_t size, PathRoom room) { return ::operator new(size + room.units * sizeof(char16_t)); }
  static void operator delete(void* impl, PathRoom) { ::operator delete(impl); }
  static void operator delete(void* impl) { ::operator delete(impl); }

  Impl(std::shared_ptr<RegistryStore> keyStore, int32_t keyRoot, RegistryAccess keyAccess)
      : store(std::move(keyStore)), root(keyRoot), access(keyAccess) {}

  std::shared_ptr<RegistryStore> store;
  int32_t root;
  RegistryAccess access;
  int64_t id = RegistryStore::kRootKeyId;
  size_t nameStart = 0;
  size_t pathSize = 0;

  char16_t* PathData() { return reinterpret_cast<char16_t*>(this + 1); }
  std::u16string_view Path() const { return {reinterpret_cast<const char16_t*>(this + 1), pathSize}; }
  bool CanWrite() const { return access == RegistryAccess::kReadWrite; }

  // The handle of the key a walk reached.
  static std::unique_ptr<Impl> At(std::shared_ptr<RegistryStore> store, int32_t root, RegistryAccess access,
                                  const registry::KeyLocation& at) {
    std::unique_ptr<Impl> impl(new (PathRoom{at.path.size()}) Impl(std::move(store), root, access));
    impl->id = at.id;
    impl->nameStart = at.nameStart;
    impl->pathSize = at.path.size();
    if (!at.path.empty()) std::memcpy(impl->PathData(), at.path.data(), at.path.size() * sizeof(char16_t));
    return impl;
  }

  // The handle of this key's sub key `childId` named `name` (as created).
  std::unique_ptr<Impl> Child(int64_t childId, std::u16string_view name, RegistryAccess childAccess) const {
    const size_t separator = pathSize == 0 ? 0 : 1;
    const size_t size = pathSize + separator + name.size();
    std::unique_ptr<Impl> child(new (PathRoom{size}) Impl(store, root, childAccess));
    child->id = childId;
    child->nameStart = pathSize + separator;
    child->pathSize = size;
    char16_t* path = child->PathData();
    if (pathSize > 0) std::memcpy(path, Path().data(), pathSize * sizeof(char16_t));
    if (separator) path[pathSize] = u'\\';
    if (!name.empty()) std::memcpy(path + child->nameStart, name.data(), name.size() * sizeof(char16_t));
    return child;
  }

  // A walk starting at this key.
  registry::KeyLocation& StartWalk() const { return StartWalkAt(id, nameStart, Path()); }
};

namespace {

// A walk starting at a root.
registry::KeyLocation& StartRootWalk() { return StartWalkAt(RegistryStore::kRootKeyId, 0, {}); }

}  // namespace

RegistryKey::RegistryKey() = default;
RegistryKey::~RegistryKey() = default;
RegistryKey::RegistryKey(RegistryKey&&) noexcept = default;
RegistryKey& RegistryKey::operator=(RegistryKey&&) noexcept = default;

int32_t RegistryKey::Open(int32_t root, const UTF16String& path, RegistryAccess access) {
  Close();
  auto store = registry::AcquireStore(root);
  if (!store) return kRegistry_InvalidArgument;
  registry::KeyLocation& at = StartRootWalk();
  const int32_t rc = store->FindPath(registry::SplitKeyPath(path), at);
  if (rc < 0) return rc;
  mImpl = Impl::At(std::move(store), root, access, at);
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
  const Impl& from = *parent.mImpl;
  registry::KeyLocation& at = from.StartWalk();
  const std::u16string_view names[] = {name};
  const int32_t rc = from.store->FindPath(names, at);
  mImpl = rc < 0 ? nullptr : Impl::At(from.store, from.root, access, at);  // `parent` may be this key
  return rc;
}

int32_t RegistryKey::Create(int32_t root, const UTF16String& path) {
  Close();
  auto store = registry::AcquireStore(root);
  if (!store) return kRegistry_InvalidArgument;
  registry::KeyLocation& at = StartRootWalk();
  const int32_t rc = store->CreatePath(registry::SplitKeyPath(path), at);
  if (rc < 0) return rc;
  mImpl = Impl::At(std::move(store), root, RegistryAccess::kReadWrite, at);
  return rc;
}

int32_t RegistryKey::Create(RegistryKey& parent, const UTF16String& name) {
  int32_t rc = kRegistry_Success;
  if (!parent.mImpl || !parent.mImpl->CanWrite()) rc = kRegistry_AccessDenied;
  else if (name.empty()) rc = kRegistry_InvalidArgument;
  std::unique_ptr<Impl> child;
  if (rc == 0) {
    const Impl& from = *parent.mImpl;
    registry::KeyLocation& at = from.StartWalk();
    const std::u16string_view names[] = {name};
    rc = from.store->CreatePath(names, at);
    if (rc >= 0) child = Impl::At(from.store, from.root, RegistryAccess::kReadWrite, at);
  }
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
int32_t ReadAs(const std::unique_ptr<RegistryKey::Impl>& impl, const UTF16String& name, T& out) {
  if (!impl) return kRegistry_AccessDenied;
  return impl->store->ReadValue(impl->id, name, out);
}

int32_t WriteAs(const std::unique_ptr<RegistryKey::Impl>& impl, const UTF16String& name, StoredValue value) {
  if (!impl || !impl->CanWrite()) return kRegistry_AccessDenied;
  return impl->store->WriteValue(impl->id, name, std::move(value));
}

}  // namespace

int32_t RegistryKey::GetUInt32Value(const UTF16String& name, uint32_t& out) const {
  return ReadAs(mImpl, name, out);
}
int32_t RegistryKey::SetUInt32Value(const UTF16String& name, uint32_t value) {
  return WriteAs(mImpl, name, StoredValue(value));
}
int32_t RegistryKey::GetUInt64Value(const UTF16String& name, uint64_t& out) const {
  return ReadAs(mImpl, name, out);
}
int32_t RegistryKey::SetUInt64Value(const UTF16String& name, uint64_t value) {
  return WriteAs(mImpl, name, StoredValue(value));
}
int32_t RegistryKey::GetStringValue(const UTF16String& name, UTF16String& out) const {
  return ReadAs(mImpl, name, out);
}
int32_t RegistryKey::SetStringValue(const UTF16String& name, const UTF16String& value) {
  return WriteAs(mImpl, name, StoredValue(value));
}
int32_t RegistryKey::GetBinaryValue(const UTF16String& name, std::vector<uint8_t>& out) const {
  return ReadAs(mImpl, name, out);
}
int32_t RegistryKey::SetBinaryValue(const UTF16String& name, const std::vector<uint8_t>& value) {
  return WriteAs(mImpl, name, StoredValue(value));
}

int32_t RegistryKey::EnumerateSubKeys(std::vector<RegistryKey>& out) const {
  out.clear();
  if (!mImpl) return kRegistry_AccessDenied;
  auto visit = [&](int64_t id, std::u16string_view name) {
    RegistryKey key;
    key.mImpl = mImpl->Child(id, name, mImpl->access);
    out.push_back(std::move(key));
  };
  const int32_t rc = mImpl->store->ListChildren(mImpl->id, visit);
  if (rc < 0) out.clear();
  return rc < 0 ? rc : 0;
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

UTF16String RegistryKey::GetName() const {
  return mImpl ? UTF16String(mImpl->Path().substr(mImpl->nameStart)) : UTF16String();
}
UTF16String RegistryKey::GetPath() const { return mImpl ? UTF16String(mImpl->Path()) : UTF16String(); }
int32_t RegistryKey::GetRoot() const { return mImpl ? mImpl->root : -1; }

}  // namespace XKT
