// The host's memory library: pointer blocks and relocatable handles, as the
// legacy plug-in suites hand them to plug-ins. C linkage and plain types, so
// that plug-ins can call the functions through the suite tables.
//
// Pointer blocks never move. A pointer block can shrink in place; it grows
// only within the space its allocation already has, else MvSetPtrSize fails
// and the block is unchanged.
//
// A handle points to a master pointer, which points to the block: code that
// keeps the handle finds the block wherever it moves. An unlocked handle's
// block may move when its size changes; a locked handle's block never moves
// (growing it beyond its space fails instead). Locking is a flag, not a
// count: one MvHUnlock unlocks however many MvHLock calls came before.
//
// Every block keeps its logical size. Sizes are signed 32-bit byte counts;
// a negative size is refused. The Clear variants zero-fill; other new blocks
// and grown parts are not cleared. Null pointers and handles are accepted
// everywhere and refused (or ignored when disposed). A block must be freed
// once, with the function of its kind; passing anything else (a freed block,
// memory from another allocator) is undefined. Different blocks may be used
// from different threads at once; one block by one thread at a time.
#pragma once

#include <cstdint>

typedef char* MvPtr;
typedef char** MvHandle;

// Results of the size setters.
inline constexpr int32_t kMvNoErr = 0;
inline constexpr int32_t kMvErrNoMemory = -1;      // short of memory, or a locked/pointer block cannot grow in place
inline constexpr int32_t kMvErrInvalidBlock = -2;  // a null block or a negative size

extern "C" {

// A new pointer block of `size` bytes (0 allowed); null on failure.
MvPtr MvNewPtr(int32_t size);
// Changes the block's logical size in place; kMvNoErr or a negative result.
int32_t MvSetPtrSize(MvPtr ptr, int32_t size);
// The logical size; kMvErrInvalidBlock for a null block.
int32_t MvGetPtrSize(MvPtr ptr);
void MvDisposePtr(MvPtr ptr);

// A new unlocked handle to a block of `size` bytes; null on failure.
MvHandle MvNewHandle(int32_t size);
// Changes the size; an unlocked block may move (the master pointer follows),
// the contents up to the smaller size are kept. kMvNoErr or negative.
int32_t MvSetHandleSize(MvHandle handle, int32_t size);
int32_t MvGetHandleSize(MvHandle handle);
void MvDisposeHandle(MvHandle handle);

MvPtr MvNewPtrClear(int32_t size);
MvHandle MvNewHandleClear(int32_t size);

// Pins the handle's block (it does not move until unlocked).
void MvHLock(MvHandle handle);
void MvHUnlock(MvHandle handle);

}  // extern "C"
