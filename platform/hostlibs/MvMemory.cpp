#include "Mv/MvMemory.h"

#include <malloc.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// A pointer block: this header, then the caller's bytes.
struct alignas(std::max_align_t) PointerHeader {
  uint32_t magic;
  int32_t size;
};
constexpr uint32_t kPointerMagic = 0x4D765074;  // "MvPt"
constexpr uint32_t kHandleMagic = 0x4D764864;   // "MvHd"
constexpr uint32_t kDeadMagic = 0xDEADB10C;

// A handle is the address of `block`, the master pointer, at offset 0.
struct MasterPointer {
  char* block;
  int32_t size;
  bool locked;
  uint32_t magic;
};
static_assert(offsetof(MasterPointer, block) == 0, "a handle points to the master pointer");

PointerHeader* HeaderOf(MvPtr ptr) {
  if (ptr == nullptr) return nullptr;
  auto* header = reinterpret_cast<PointerHeader*>(ptr) - 1;
  return header->magic == kPointerMagic ? header : nullptr;
}

MasterPointer* MasterOf(MvHandle handle) {
  if (handle == nullptr) return nullptr;
  auto* master = reinterpret_cast<MasterPointer*>(handle);
  return master->magic == kHandleMagic ? master : nullptr;
}

// The bytes the block can hold without moving.
size_t Capacity(void* allocation) { return malloc_usable_size(allocation); }

MvPtr NewPointerBlock(int32_t size, bool clear) {
  if (size < 0) return nullptr;
  void* allocation = std::malloc(sizeof(PointerHeader) + static_cast<size_t>(size));
  if (allocation == nullptr) return nullptr;
  auto* header = static_cast<PointerHeader*>(allocation);
  header->magic = kPointerMagic;
  header->size = size;
  auto* bytes = reinterpret_cast<char*>(header + 1);
  if (clear) std::memset(bytes, 0, static_cast<size_t>(size));
  return bytes;
}

MvHandle NewHandleBlock(int32_t size, bool clear) {
  if (size < 0) return nullptr;
  auto* master = static_cast<MasterPointer*>(std::malloc(sizeof(MasterPointer)));
  if (master == nullptr) return nullptr;
  // At least one byte, so that every live handle has a block.
  char* block = static_cast<char*>(std::malloc(size > 0 ? static_cast<size_t>(size) : 1));
  if (block == nullptr) {
    std::free(master);
    return nullptr;
  }
  if (clear) std::memset(block, 0, static_cast<size_t>(size));
  *master = MasterPointer{block, size, false, kHandleMagic};
  return &master->block;
}

}  // namespace

extern "C" {

MvPtr MvNewPtr(int32_t size) { return NewPointerBlock(size, false); }
MvPtr MvNewPtrClear(int32_t size) { return NewPointerBlock(size, true); }

int32_t MvSetPtrSize(MvPtr ptr, int32_t size) {
  PointerHeader* header = HeaderOf(ptr);
  if (header == nullptr || size < 0) return kMvErrInvalidBlock;
  if (sizeof(PointerHeader) + static_cast<size_t>(size) > Capacity(header)) return kMvErrNoMemory;
  header->size = size;
  return kMvNoErr;
}

int32_t MvGetPtrSize(MvPtr ptr) {
  PointerHeader* header = HeaderOf(ptr);
  return header ? header->size : kMvErrInvalidBlock;
}

void MvDisposePtr(MvPtr ptr) {
  PointerHeader* header = HeaderOf(ptr);
  if (header == nullptr) return;
  header->magic = kDeadMagic;
  std::free(header);
}

MvHandle MvNewHandle(int32_t size) { return NewHandleBlock(size, false); }
MvHandle MvNewHandleClear(int32_t size) { return NewHandleBlock(size, true); }

int32_t MvSetHandleSize(MvHandle handle, int32_t size) {
  MasterPointer* master = MasterOf(handle);
  if (master == nullptr || size < 0) return kMvErrInvalidBlock;
  const size_t wanted = size > 0 ? static_cast<size_t>(size) : 1;
  if (wanted > Capacity(master->block)) {
    if (master->locked) return kMvErrNoMemory;
    char* moved = static_cast<char*>(std::realloc(master->block, wanted));
    if (moved == nullptr) return kMvErrNoMemory;
    master->block = moved;
  }
  master->size = size;
  return kMvNoErr;
}

int32_t MvGetHandleSize(MvHandle handle) {
  MasterPointer* master = MasterOf(handle);
  return master ? master->size : kMvErrInvalidBlock;
}

void MvDisposeHandle(MvHandle handle) {
  MasterPointer* master = MasterOf(handle);
  if (master == nullptr) return;
  std::free(master->block);
  master->magic = kDeadMagic;
  std::free(master);
}

void MvHLock(MvHandle handle) {
  if (MasterPointer* master = MasterOf(handle)) master->locked = true;
}

void MvHUnlock(MvHandle handle) {
  if (MasterPointer* master = MasterOf(handle)) master->locked = false;
}

}  // extern "C"
