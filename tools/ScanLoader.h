// The loader that "plugharbor scan" registers beside the library's own: it
// recognises every plug-in whose property list reads, so a scan shows what a
// host's start decides for each file without a host's loaders.
#pragma once

#include "PlugHarbor/PluginModuleFactory.h"

namespace plugharbor_tool {

// {5C4E1A7B-2D3F-4E8A-9B6C-7D1E0F2A3B4C}
inline constexpr GUID kScanLoaderGuid = {
    0x5C4E1A7B, 0x2D3F, 0x4E8A, {0x9B, 0x6C, 0x7D, 0x1E, 0x0F, 0x2A, 0x3B, 0x4C}};

// The sub key its modules keep in the cache.
inline constexpr char16_t kScanModuleName[] = u"PlugHarbor Scan";

// A new loader with its first reference.
XKT::InterfaceRef<ML::IPluginModuleFactory> MakeScanLoader();

}  // namespace plugharbor_tool
