// A collection of typed resources: the resources of a module file, or of any
// other source of typed byte blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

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

}  // namespace XKT
