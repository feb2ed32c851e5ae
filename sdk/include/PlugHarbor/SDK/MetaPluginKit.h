// The PlugHarbor meta-plug-in kit: one module file (".mvrp") that carries
// several plug-ins, possibly of different types, and describes each of them
// to the host through one exported function, "MVMetaPlugin". Include this
// header (it includes PluginKit.h).
//
//   #include <PlugHarbor/SDK/MetaPluginKit.h>
//   namespace sdk = PlugHarbor::SDK;
//
//   constexpr auto kWaveList = sdk::PropertyList(sdk::Name("Wave"), ...);
//   constexpr sdk::MetaPluginEntry kPlugins[] = {
//       {.type = kMyType, .propertyList = kWaveList},
//   };
//
//   PLUGHARBOR_META_PLUGIN_ENTRY_POINT(selector, parameter) {
//     if (selector == sdk::kMetaSelectorStartup) return 0;   // accept
//     if (selector == sdk::kMetaSelectorShutdown) return 0;
//     return sdk::ServeMetaPluginTable(kPlugins, selector, parameter);
//   }
//
// The host calls the start-up selector once, right after loading the file
// (a non-zero answer makes it unload the file without another call), then
// asks for the count, for each plug-in's description and for each plug-in's
// property list, and sends the shut-down selector once before it unloads
// the file. 0 means success for every selector.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "PlugHarbor/SDK/PluginKit.h"

namespace PlugHarbor::SDK {

// The selectors and their parameters.
// Pointer to the host's 16-bit Windows language identifier (0x0409 en_US,
// 0x0407 de_DE, ...).
inline constexpr int32_t kMetaSelectorStartup = 1;
// Null; the answer is ignored.
inline constexpr int32_t kMetaSelectorShutdown = 2;
// Pointer to an unsigned 32-bit count, 0 on entry: write the number of
// plug-ins.
inline constexpr int32_t kMetaSelectorGetPluginCount = 3;
// Pointer to an MVRPGetPluginParam whose index is set: fill in the rest.
inline constexpr int32_t kMetaSelectorGetPlugin = 4;
// Pointer to an MVRPGetPiPLParam (see there).
inline constexpr int32_t kMetaSelectorGetPiPL = 5;

// The plug-in type that selects which of the host's components takes the
// plug-in over; the host's components define the values.
using MVPluginType = int32_t;

// One plug-in's description (16 bytes).
struct MVRPGetPluginParam {
  uint32_t index;        // 0 to count - 1, set by the host
  MVPluginType type;     // set by the meta-plug-in
  uint32_t privateData1; // set by the meta-plug-in for the type's handler;
  uint32_t privateData2; // the host passes both on unread
};
static_assert(sizeof(MVRPGetPluginParam) == 16);
static_assert(offsetof(MVRPGetPluginParam, type) == 4);
static_assert(offsetof(MVRPGetPluginParam, privateData1) == 8);
static_assert(offsetof(MVRPGetPluginParam, privateData2) == 12);

// One plug-in's property list, asked for twice: first with a null buffer and
// a size of 0 (write the list's size), then with a buffer of that size (fill
// it). The list is the output of PropertyList, without the two leading bytes
// of a "PiPL" resource. 12 bytes on a 32-bit build; on 64-bit the buffer's
// address is 8 bytes wide (24 bytes).
struct MVRPGetPiPLParam {
  uint32_t index;  // set by the host
  void* buffer;    // null in the first call
  uint32_t size;   // 0 in the first call; the list's size in bytes
};
static_assert(offsetof(MVRPGetPiPLParam, buffer) == sizeof(void*));
static_assert(offsetof(MVRPGetPiPLParam, size) == 2 * sizeof(void*));
static_assert(sizeof(MVRPGetPiPLParam) == (sizeof(void*) == 4 ? 12 : 24));

// What ServeMetaPluginTable answers for a selector it does not serve, an
// index past the table, or a buffer smaller than the list.
inline constexpr int32_t kMetaPluginRefused = -1;

// One plug-in of a meta-plug-in's table. `propertyList` views a constant
// list (a constexpr PropertyList(...) at namespace scope).
struct MetaPluginEntry {
  MVPluginType type = 0;
  std::span<const uint8_t> propertyList = {};
  uint32_t privateData1 = 0;
  uint32_t privateData2 = 0;
};

// Serves the count, description and property-list selectors from `table`,
// whose position i is plug-in index i. Returns 0, or kMetaPluginRefused
// (writing nothing) for any other selector, a null parameter, an index past
// the table, or a second property-list call whose buffer is smaller than
// the list. An entry with an empty property list answers size 0.
inline int32_t ServeMetaPluginTable(std::span<const MetaPluginEntry> table, int32_t selector,
                                    void* parameter) {
  if (parameter == nullptr) return kMetaPluginRefused;
  switch (selector) {
    case kMetaSelectorGetPluginCount:
      *static_cast<uint32_t*>(parameter) = static_cast<uint32_t>(table.size());
      return 0;
    case kMetaSelectorGetPlugin: {
      auto& record = *static_cast<MVRPGetPluginParam*>(parameter);
      if (record.index >= table.size()) return kMetaPluginRefused;
      const MetaPluginEntry& entry = table[record.index];
      record.type = entry.type;
      record.privateData1 = entry.privateData1;
      record.privateData2 = entry.privateData2;
      return 0;
    }
    case kMetaSelectorGetPiPL: {
      auto& request = *static_cast<MVRPGetPiPLParam*>(parameter);
      if (request.index >= table.size()) return kMetaPluginRefused;
      const std::span<const uint8_t> list = table[request.index].propertyList;
      if (request.buffer != nullptr) {
        if (request.size < list.size()) return kMetaPluginRefused;
        if (!list.empty()) std::memcpy(request.buffer, list.data(), list.size());
      }
      request.size = static_cast<uint32_t>(list.size());
      return 0;
    }
    default:
      return kMetaPluginRefused;
  }
}

}  // namespace PlugHarbor::SDK

// Declares and begins the definition of the meta-plug-in's entry, exported
// with C linkage as "MVMetaPlugin":
//   PLUGHARBOR_META_PLUGIN_ENTRY_POINT(selector, parameter) { ... }
#define PLUGHARBOR_META_PLUGIN_ENTRY_POINT(SELECTOR, PARAMETER)           \
  extern "C" __attribute__((visibility("default"), used)) int32_t MVMetaPlugin( \
      int32_t SELECTOR, void* PARAMETER)
