// A collection of typed resources: the resources of a module file, or of any
// other source of typed byte blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace XKT {

class ResourceCollection {
 public:
  virtual ~ResourceCollection() = default;

  // Finds the resource of type `type` (for example u"PiPL"). On success sets
  // `data` and `size` and returns true; the bytes stay valid until
  // ReleaseResource(data) or the collection's destruction. Returns false and
  // sets data to null and size to 0 when there is no such resource.
  virtual bool FindResource(std::u16string_view type, const uint8_t*& data, size_t& size) = 0;
  // Releases bytes that FindResource gave out. Null is ignored.
  virtual void ReleaseResource(const uint8_t* data) = 0;
};

// The resources a collection has read so far, by type: each is read on its
// first request and kept, at a fixed address, until the cache goes; a read
// that fails is tried again on the next request. Thread-safe.
class ResourceCache {
 public:
  using Reader = std::function<std::optional<std::vector<uint8_t>>()>;

  // Sets `data` (never null, also for an empty resource) and `size` to the
  // kept bytes of `type`, reading them with `read` first when there are
  // none; false, with null and 0, when `read` gives none.
  bool Find(std::u16string_view type, const Reader& read, const uint8_t*& data, size_t& size);

 private:
  std::mutex mMutex;
  std::map<std::u16string, std::vector<uint8_t>, std::less<>> mResources;
};

}  // namespace XKT
