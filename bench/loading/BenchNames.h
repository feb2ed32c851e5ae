// What the benchmark's programs agree on: the factory's GUID, the values a
// module keeps, and the texts of the log lines that each program writes per
// file.
#pragma once

#include <cstdint>

namespace loadingbench {

// The benchmark's plug-in module factory, which recognises every file.
inline constexpr char kFactoryGuidText[] = "{B0000000-0000-0000-0000-00000000BE0C}";
inline constexpr char kModuleName[] = "Bench Module";
inline constexpr char kNameDigits[] = "Bench-000000000";

// The values a module keeps of its own under its module key, when it keeps
// any: a path, a version and flags, as a real loader's module might.
inline constexpr char16_t kModulePathValue[] = u"Module Path";
inline constexpr char16_t kModulePath[] = u"/opt/bench/modules/BenchModule.so";
inline constexpr char16_t kModuleVersionValue[] = u"Module Version";
inline constexpr uint32_t kModuleVersion = 0x00020001;
inline constexpr char16_t kModuleFlagsValue[] = u"Module Flags";
inline constexpr uint32_t kModuleFlags = 0x00000005;

inline constexpr char kLogHeader[] = "-------- Plugin Loading Log ------------\n\n";
inline constexpr char kWarmLines[][80] = {
    "The registry tells us to cache so the plugin will be loaded from the cache.\n",
    "Loading from the registry...\n",
    "The plugin has a PiPL.\n",
    "The plugin was successfully loaded from the registry.\n",
};
inline constexpr char kColdLines[][80] = {
    "Loading from disk...\n",
    "This plugin was recognized by loader {B0000000-0000-0000-0000-00000000BE0C}.\n",
};

}  // namespace loadingbench
