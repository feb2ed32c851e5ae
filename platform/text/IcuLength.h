// ICU counts text lengths in int32_t; this turns a size into such a length
// or rejects a text too long for ICU with a clear error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace Host::detail {

inline int32_t IcuLength(size_t size) {
  if (size > static_cast<size_t>(INT32_MAX)) throw std::length_error("text too long to convert");
  return static_cast<int32_t>(size);
}

}  // namespace Host::detail
