// The records and selectors of the meta-plug-in entry "MVMetaPlugin", as
// they pass between the host and a meta-plug-in. Their byte layout is part
// of the contract with plug-ins: on a 32-bit build it is exactly the one
// pinned below; on 64-bit the PiPL buffer's address is 8 bytes wide and
// the record is aligned for it.
#pragma once

#include <cstddef>
#include <cstdint>

// The plug-in SDK's plug-in types: a signed 32-bit value that selects the
// handler that takes over a plug-in (ML::MetaPluginLoader).
using MVPluginType = int32_t;

// Selector 4's record, one per plug-in; also what a handler receives.
struct MVRPGetPluginParam {
  // 0 to count - 1; set by the host.
  uint32_t index;
  // Set by the meta-plug-in; selects the handler.
  MVPluginType type;
  // Set by the meta-plug-in for its handler; the host passes them on unread.
  uint32_t privateData1;
  uint32_t privateData2;
};
static_assert(sizeof(MVRPGetPluginParam) == 16);
static_assert(offsetof(MVRPGetPluginParam, index) == 0);
static_assert(offsetof(MVRPGetPluginParam, type) == 4);
static_assert(offsetof(MVRPGetPluginParam, privateData1) == 8);
static_assert(offsetof(MVRPGetPluginParam, privateData2) == 12);

// Selector 5's record. The host asks twice: first with a null buffer and a
// size of 0, and the meta-plug-in writes the size of the property list;
// then with a buffer of that size, which the meta-plug-in fills.
struct MVRPGetPiPLParam {
  // Set by the host.
  uint32_t index;
  // Receives the property list (without the two leading bytes of a "PiPL"
  // resource); null in the first call.
  void* buffer;
  // The list's size in bytes: 0 in the first call, written by the
  // meta-plug-in.
  uint32_t size;
};
static_assert(offsetof(MVRPGetPiPLParam, index) == 0);
static_assert(offsetof(MVRPGetPiPLParam, buffer) == sizeof(void*));
static_assert(offsetof(MVRPGetPiPLParam, size) == 2 * sizeof(void*));
static_assert(sizeof(MVRPGetPiPLParam) == (sizeof(void*) == 4 ? 12 : 24));

namespace ML {

// The selectors of "MVMetaPlugin". 0 is success for each; the parameters:
enum MetaPluginSelector : int32_t {
  // Pointer to the host's 16-bit language identifier. Non-zero refuses the
  // start-up and the file is unloaded without kMetaPluginSelector_Shutdown.
  kMetaPluginSelector_Startup = 1,
  // Null. The result is ignored.
  kMetaPluginSelector_Shutdown = 2,
  // Pointer to an unsigned 32-bit count, 0 on entry.
  kMetaPluginSelector_GetPluginCount = 3,
  // Pointer to an MVRPGetPluginParam with the index set, the rest 0.
  kMetaPluginSelector_GetPlugin = 4,
  // Pointer to an MVRPGetPiPLParam.
  kMetaPluginSelector_GetPiPL = 5,
};

}  // namespace ML
