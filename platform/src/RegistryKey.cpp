/*
 * Gives callers handles to keys in a store that handles share. A handle holds the store, the key's
 * id and path, and an access mode; opening or creating walks names from a root or another handle,
 * and later calls pass the id to the store, which does the locking, caching and SQL. Write access
 * is checked here, before the store is asked. A closed handle has no Impl, and calls that need a
 * key then return kRegistry_AccessDenied.
 */
#include <span>
#include <utility>

#include "RegistryNames.h"
#include "RegistryStores.h"
#include "XKT/Registry.h"

namespace XKT {

using registry::RegistryStore;
using registry::StoredValue;

struct RegistryKey::Impl {
  std::shared_ptr<RegistryStore> store;
  int32_t root = -1;
  RegistryAccess access = RegistryAccess::kRead;
  registry::KeyLocation at;  // the root key until a walk moves it

  bool CanWrite() const { return access == RegistryAccess::kReadWrite; }

  // A handle of the same store at this key, to walk further down; its path
  // has room for `extra` more code units.
  std::unique_ptr<Impl> Start(RegistryAccess childAccess, size_t extra) const {
    auto child = std::make_unique<Impl>();
    child->store = store;
    child->root = root;
    child->access = childAccess;
    child->at.id = at.id;
    child->at.nameStart = at.nameStart;
    // Reserved before the copy, so that the parent's path and the name appended next can share one
    // allocation.
    child->at.path.reserve(at.path.size() + extra);
    child->at.path = at.path;
    return child;
  }
};

namespace {

// The key handle of a root, from which paths are followed; its path has
// room for `extra` code units.
std::unique_ptr<RegistryKey::Impl> RootImpl(int32_t root, RegistryAccess access, size_t extra) {
  auto store = registry::AcquireStore(root);
  if (!store) return nullptr;
  auto impl = std::make_unique<RegistryKey::Impl>();
  impl->store = std::move(store);
  impl->root = root;
  impl->access = access;
  impl->at.path.reserve(extra);
  return impl;
}

}  // namespace

// These are defined here because the unique_ptr needs the complete Impl to delete it. A key that
// was moved from has no Impl and acts as closed.
RegistryKey::RegistryKey() = default;
RegistryKey::~RegistryKey() = default;
RegistryKey::RegistryKey(RegistryKey&&) noexcept = default;
RegistryKey& RegistryKey::operator=(RegistryKey&&) noexcept = default;

int32_t RegistryKey::Open(int32_t root, const UTF16String& path, RegistryAccess access) {
  Close();
  auto impl = RootImpl(root, access, path.size());
  if (!impl) return kRegistry_InvalidArgument;
  // A walk that fails part way has already moved `at`. It moves only this local Impl, which is
  // then dropped, so the key stays closed.
  const int32_t rc = impl->store->FindPath(registry::SplitKeyPath(path), impl->at);
  if (rc < 0) return rc;
  mImpl = std::move(impl);
  return rc;
}

// Any failure leaves this key closed, even if it was open before. `name` is looked up as one name
// and is not split as a path. The new handle gets the access asked for here, not the parent's.
int32_t RegistryKey::Open(RegistryKey& parent, const UTF16String& name, RegistryAccess access) {
  if (!parent.mImpl) {
    Close();
    return kRegistry_AccessDenied;
  }
  if (name.empty()) {
    Close();
    return kRegistry_InvalidArgument;
  }
  auto child = parent.mImpl->Start(access, 1 + name.size());
  const std::u16string_view names[] = {name};
  const int32_t rc = child->store->FindPath(names, child->at);
  mImpl = rc < 0 ? nullptr : std::move(child);  // `parent` may be this key
  return rc;
}

int32_t RegistryKey::Create(int32_t root, const UTF16String& path) {
  Close();
  auto impl = RootImpl(root, RegistryAccess::kReadWrite, path.size());
  if (!impl) return kRegistry_InvalidArgument;
  const int32_t rc = impl->store->CreatePath(registry::SplitKeyPath(path), impl->at);
  // Only a negative code leaves the key closed; any other is returned unchanged with the key open
  // for writing.
  if (rc < 0) return rc;
  mImpl = std::move(impl);
  return rc;
}

int32_t RegistryKey::Create(RegistryKey& parent, const UTF16String& name) {
  int32_t rc = kRegistry_Success;
  // The checks only set `rc`, so that every outcome reaches the assignment to mImpl below and a
  // refused call closes this key too.
  if (!parent.mImpl || !parent.mImpl->CanWrite()) rc = kRegistry_AccessDenied;
  else if (name.empty()) rc = kRegistry_InvalidArgument;
  std::unique_ptr<Impl> child;
  if (rc == 0) {
    child = parent.mImpl->Start(RegistryAccess::kReadWrite, 1 + name.size());
    const std::u16string_view names[] = {name};
    rc = child->store->CreatePath(names, child->at);
  }
  mImpl = rc < 0 ? nullptr : std::move(child);  // `parent` may be this key
  return rc;
}

void RegistryKey::Close() { mImpl.reset(); }

bool RegistryKey::IsOpen() const { return mImpl != nullptr; }

int32_t RegistryKey::DeleteSubKey(const UTF16String& name) {
  if (!mImpl || !mImpl->CanWrite()) return kRegistry_AccessDenied;
  if (name.empty()) return kRegistry_InvalidArgument;
  // The store deletes the whole tree below the sub key, with its values, in one transaction. Ids
  // are not reused, so handles still open on those keys cannot reach a later key.
  return mImpl->store->DeleteChild(mImpl->at.id, name);
}

int32_t RegistryKey::DeleteValue(const UTF16String& name) {
  if (!mImpl || !mImpl->CanWrite()) return kRegistry_AccessDenied;
  // Unlike a sub key's name, an empty value name is not refused here; ReadAs and WriteAs pass it
  // on too.
  return mImpl->store->DeleteValue(mImpl->at.id, name);
}

namespace {

// The type of `out` picks the store's ReadValue overload and so the one value type accepted.
// Nothing is converted: reading a 64-bit value as uint32_t gives kRegistry_WrongType. On failure
// `out` keeps what it held.
template <class T>
int32_t ReadAs(const std::unique_ptr<RegistryKey::Impl>& impl, const UTF16String& name, T& out) {
  if (!impl) return kRegistry_AccessDenied;
  return impl->store->ReadValue(impl->at.id, name, out);
}

int32_t WriteAs(const std::unique_ptr<RegistryKey::Impl>& impl, const UTF16String& name,
                const StoredValue& value) {
  if (!impl || !impl->CanWrite()) return kRegistry_AccessDenied;
  // The alternative held by `value` decides the stored type, so writing over a value can change
  // its type.
  return impl->store->WriteValue(impl->at.id, name, value);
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
  // Runs while the store's lock is held, so it only builds handles and calls no store method. The
  // sub keys come ordered by folded name, and each gets this key's access.
  auto visit = [&](int64_t id, std::u16string_view name) {
    RegistryKey key;
    key.mImpl = mImpl->Start(mImpl->access, 1 + name.size());
    key.mImpl->at.Append(id, name);
    out.push_back(std::move(key));
  };
  const int32_t rc = mImpl->store->ListChildren(mImpl->at.id, visit);
  // No partial list is handed out on failure.
  if (rc < 0) out.clear();
  return rc < 0 ? rc : 0;
}

// Loads the keys and values below this one into the store's cache ahead of later reads. Without an
// open snapshot read or an immutable store it loads nothing and still returns 0, so success does
// not mean that the cache is filled.
int32_t RegistryKey::ReadSubtree() const {
  if (!mImpl) return kRegistry_AccessDenied;
  return mImpl->store->ReadSubtree(mImpl->at.id);
}

int32_t RegistryKey::EnumerateValueNames(std::vector<UTF16String>& out) const {
  out.clear();
  if (!mImpl) return kRegistry_AccessDenied;
  // Names come back as created, sorted by their folded form.
  return mImpl->store->ListValueNames(mImpl->at.id, out);
}

UTF16String RegistryKey::GetName() const { return mImpl ? UTF16String(mImpl->at.Name()) : UTF16String(); }
// The path is built from the names as stored, not as asked for: a key created as "Abc" and opened
// as "ABC" reports "Abc".
UTF16String RegistryKey::GetPath() const { return mImpl ? mImpl->at.path : UTF16String(); }
int32_t RegistryKey::GetRoot() const { return mImpl ? mImpl->root : -1; }

}  // namespace XKT
