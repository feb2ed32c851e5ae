#include "XKT/ResourceCollection.h"

namespace XKT {
namespace {

// Where an empty resource's bytes are: never null.
constexpr uint8_t kNoBytes = 0;

}  // namespace

bool ResourceCache::Find(std::u16string_view type, const Reader& read, const uint8_t*& data, size_t& size) {
  data = nullptr;
  size = 0;
  std::lock_guard lock(mMutex);
  auto kept = mResources.find(type);
  if (kept == mResources.end()) {
    std::optional<std::vector<uint8_t>> bytes = read();
    if (!bytes) return false;
    kept = mResources.emplace(std::u16string(type), std::move(*bytes)).first;
  }
  data = kept->second.empty() ? &kNoBytes : kept->second.data();
  size = kept->second.size();
  return true;
}

}  // namespace XKT
