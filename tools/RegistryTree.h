// Whole registry keys as data: read a key with everything below it, and
// apply keys read from .reg text.
#pragma once

#include <string>
#include <vector>

#include "RegText.h"
#include "XKT/Registry.h"

namespace plugharbor_tool {

// Opens the key by its names, one key name at a time, so names holding "\"
// are reached too. The registry's result.
int32_t OpenRegKey(const RegKeyPath& path, XKT::RegistryKey& key,
                   XKT::RegistryAccess access = XKT::RegistryAccess::kRead);

// The key and every key below it, each followed by its sub keys in name
// order, with all their values in name order. The registry's result:
// kRegistry_KeyNotFound when the key does not exist.
int32_t ReadRegKeyTree(const RegKeyPath& path, std::vector<RegKey>& out);

// Applies the keys in order: creates each key with its missing parents and
// sets or deletes its values, or deletes the key with everything below it.
// Deleting what does not exist is no error.
//
// All or nothing as far as the stores allow: every store the keys touch is
// first proved writable (a key made and deleted again) before anything is
// written to either; then each store's writes are gathered in a batch and
// committed in one transaction, the user store's first. Returns false with
// a message naming the store, key or value on the first registry error,
// the commit's included (a store that stayed busy past the busy timeout, a
// full disk); `wroteAny` tells whether anything was written before it.
bool ApplyRegKeys(const std::vector<RegKey>& keys, std::string& error, bool& wroteAny);

}  // namespace plugharbor_tool
