/*
 * Copies registry keys out of the stores into RegKey blocks and plays such blocks back into them.
 * Reading opens the key name by name and then recurses, appending a parent's block ahead of its
 * sub keys' blocks. Applying takes three passes in a fixed order: prove that each root named by
 * the blocks accepts writes, write the blocks inside one batch per root, then commit the batches.
 * Registry results pass upward as numbers, with negative ones treated as failures, and become
 * message text only on the applying side.
 */
#include "RegistryTree.h"

#include <unistd.h>

#include <cstdio>
#include <optional>
#include <utility>

#include "kelpcore/Text.h"

namespace plugharbor_tool {
namespace {

using kelpcore::utility::UTF16to8;
using kelpcore::utility::UTF8to16;

// The registry tells a value's type only by refusing the others.
int32_t ReadValue(const XKT::RegistryKey& key, const UTF16String& name, RegData& data) {
  // Moves on to the next type only while the registry answers kRegistry_WrongType; success and
  // other failures end the search at once. A 64-bit value, for example, is refused by the first
  // getter and stored by the second. `data` is assigned only after a getter returned 0.
  uint32_t number32 = 0;
  int32_t rc = key.GetUInt32Value(name, number32);
  if (rc == 0) data = number32;
  if (rc != XKT::kRegistry_WrongType) return rc;
  uint64_t number64 = 0;
  if ((rc = key.GetUInt64Value(name, number64)) == 0) data = number64;
  if (rc != XKT::kRegistry_WrongType) return rc;
  UTF16String text;
  if ((rc = key.GetStringValue(name, text)) == 0) data = std::move(text);
  if (rc != XKT::kRegistry_WrongType) return rc;
  std::vector<uint8_t> bytes;
  if ((rc = key.GetBinaryValue(name, bytes)) == 0) data = std::move(bytes);
  return rc;
}

int32_t WriteValue(XKT::RegistryKey& key, const RegValue& value) {
  if (!value.data) {
    const int32_t rc = key.DeleteValue(value.name);
    return rc == XKT::kRegistry_ValueNotFound ? 0 : rc;
  }
  const RegData& data = *value.data;
  if (const auto* number = std::get_if<uint32_t>(&data)) return key.SetUInt32Value(value.name, *number);
  if (const auto* number = std::get_if<uint64_t>(&data)) return key.SetUInt64Value(value.name, *number);
  if (const auto* text = std::get_if<UTF16String>(&data)) return key.SetStringValue(value.name, *text);
  // Only binary data is left here; a type added to RegData needs its own branch above, or std::get
  // would throw.
  return key.SetBinaryValue(value.name, std::get<std::vector<uint8_t>>(data));
}

int32_t ReadKey(const XKT::RegistryKey& key, const RegKeyPath& path, std::vector<RegKey>& out) {
  RegKey block;
  block.path = path;
  std::vector<UTF16String> names;
  int32_t rc = key.EnumerateValueNames(names);
  if (rc < 0) return rc;
  for (UTF16String& name : names) {
    // The engaged RegData() gives ReadValue something to assign through; an empty optional would
    // mean a deletion when the block is applied.
    RegValue value{std::move(name), RegData()};
    if ((rc = ReadValue(key, value.name, *value.data)) < 0) return rc;
    block.values.push_back(std::move(value));
  }
  out.push_back(std::move(block));
  std::vector<XKT::RegistryKey> subKeys;
  if ((rc = key.EnumerateSubKeys(subKeys)) < 0) return rc;
  for (const XKT::RegistryKey& sub : subKeys) {
    RegKeyPath subPath = path;
    subPath.names.push_back(sub.GetName());
    if ((rc = ReadKey(sub, subPath, out)) < 0) return rc;
  }
  return 0;
}

std::string Failure(const char* what, const RegKeyPath& path, int32_t rc) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<uint32_t>(rc));
  return std::string(what) + " " + FormatRegKeyPath(path) + " failed (registry result " + code + ")";
}

// `key` serves as parent and result at each step and ends on the path's last name. The walk goes
// on after any result that is not negative, whereas OpenRegKey stops at anything but 0.
int32_t CreateRegKey(const RegKeyPath& path, XKT::RegistryKey& key) {
  int32_t rc = key.Open(path.root, u"");
  for (size_t i = 0; i < path.names.size() && rc >= 0; ++i) rc = key.Create(key, path.names[i]);
  return rc;
}

// Deletes through the parent: for the names A, B, C it opens A, then B, and deletes C there. A
// path without names is a root, which has no parent. kRegistry_KeyNotFound becomes 0 whether a
// parent or the key itself is missing.
int32_t DeleteRegKey(const RegKeyPath& path) {
  if (path.names.empty()) return XKT::kRegistry_InvalidArgument;
  RegKeyPath parentPath = path;
  parentPath.names.pop_back();
  XKT::RegistryKey parent;
  int32_t rc = OpenRegKey(parentPath, parent, XKT::RegistryAccess::kReadWrite);
  if (rc == 0) rc = parent.DeleteSubKey(path.names.back());
  return rc == XKT::kRegistry_KeyNotFound ? 0 : rc;
}

// Writes one key's block; false with a message naming what failed.
bool ApplyRegKey(const RegKey& block, std::string& error) {
  if (block.remove) {
    if (const int32_t rc = DeleteRegKey(block.path); rc < 0) {
      error = Failure("deleting", block.path, rc);
      return false;
    }
    return true;
  }
  XKT::RegistryKey key;
  if (const int32_t rc = CreateRegKey(block.path, key); rc < 0) {
    error = Failure("creating", block.path, rc);
    return false;
  }
  for (const RegValue& value : block.values)
    if (const int32_t rc = WriteValue(key, value); rc < 0) {
      error = Failure(("writing \"" + UTF16to8(value.name) + "\" in").c_str(), block.path, rc);
      return false;
    }
  return true;
}

// Creates a key of a name nobody uses below the root and deletes it again,
// each a committed write of its own: the store takes writes (and exists
// from now on), and nothing in it changed. The registry's result of the
// first refusal.
int32_t ProveWritable(int32_t root) {
  XKT::RegistryKey top;
  int32_t rc = top.Open(root, u"");
  for (unsigned attempt = 0; rc >= 0 && attempt < 100; ++attempt) {
    const UTF16String name = u"plugharbor import check " + UTF8to16(std::to_string(getpid())) + u"." +
                             UTF8to16(std::to_string(attempt));
    XKT::RegistryKey probe;
    rc = probe.Create(top, name);
    if (rc == XKT::kRegistry_KeyExisted) continue;  // someone's own key: look for another name
    if (rc < 0) return rc;
    probe.Close();
    return top.DeleteSubKey(name);
  }
  // Reached when the root could not be opened or the names ran out. After 100 taken names a result
  // that is not negative would pass for success, so kRegistry_Error replaces it.
  return rc < 0 ? rc : XKT::kRegistry_Error;
}

std::string StoreFailure(int32_t root, int32_t rc) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<uint32_t>(rc));
  const std::string store = root == XKT::kRegistryRoot_Machine ? "the machine store (HKEY_LOCAL_MACHINE)"
                                                               : "the user store (HKEY_CURRENT_USER)";
  std::string why = " (registry result " + std::string(code) + ")";
  if (rc == XKT::kRegistry_AccessDenied) why = ": this process may only read it";
  if (rc == XKT::kRegistry_StoreUnavailable) why = ": it cannot be opened or created, or is no registry store";
  return store + " cannot be written" + why;
}

}  // namespace

int32_t OpenRegKey(const RegKeyPath& path, XKT::RegistryKey& key, XKT::RegistryAccess access) {
  int32_t rc = key.Open(path.root, u"", access);
  for (size_t i = 0; i < path.names.size() && rc == 0; ++i) rc = key.Open(key, path.names[i], access);
  return rc;
}

int32_t ReadRegKeyTree(const RegKeyPath& path, std::vector<RegKey>& out) {
  XKT::RegistryKey key;
  const int32_t rc = OpenRegKey(path, key);
  return rc < 0 ? rc : ReadKey(key, path, out);
}

bool ApplyRegKeys(const std::vector<RegKey>& keys, std::string& error, bool& wroteAny) {
  wroteAny = false;
  // Only a root that is written is proved: writing may create its store.
  bool written[2] = {false, false};
  for (const RegKey& block : keys) {
    const int32_t root = block.path.root;
    // std::exchange marks the root and tells whether it was marked before, so blocks for HKCU,
    // HKCU, HKLM cause two proofs, not three. The root is an array index here and must be one of
    // the two root constants.
    if (std::exchange(written[root], true)) continue;
    if (const int32_t rc = ProveWritable(root); rc < 0) {
      error = StoreFailure(root, rc);
      return false;
    }
  }
  // The batches begin only after all proofs, so that a probe's creation and deletion are not
  // gathered with the import. A root without blocks gets no batch.
  std::optional<XKT::RegistryBatch> batches[2];
  for (int32_t root : {XKT::kRegistryRoot_User, XKT::kRegistryRoot_Machine})
    if (written[root]) batches[root].emplace(root);
  for (const RegKey& block : keys)
    if (!ApplyRegKey(block, error)) {
      wroteAny = true;  // the blocks before it, and perhaps part of it, which the batches' ends commit
      return false;
    }
  // Each store's writes are one transaction; the user store's goes first.
  for (int32_t root : {XKT::kRegistryRoot_User, XKT::kRegistryRoot_Machine}) {
    if (!batches[root]) continue;
    // When the second commit fails, `wroteAny` is already true from the first.
    if (const int32_t rc = batches[root]->Commit(); rc < 0) {
      error = StoreFailure(root, rc);
      return false;
    }
    wroteAny = true;
  }
  return true;
}

}  // namespace plugharbor_tool
