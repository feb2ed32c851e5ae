// The plug-in kit's meta-plug-in records and selectors and the library's
// own describe the same bytes. Checked at compile time, on every target this
// unit is built for (scripts/check-32bit-layouts.sh builds it for 32-bit).
#include <PlugHarbor/SDK/MetaPluginKit.h>

#include <cstddef>

#include "PlugHarbor/MetaPluginParams.h"

namespace sdk = PlugHarbor::SDK;

static_assert(sizeof(sdk::MVRPGetPluginParam) == sizeof(MVRPGetPluginParam));
static_assert(offsetof(sdk::MVRPGetPluginParam, type) == offsetof(MVRPGetPluginParam, type));
static_assert(offsetof(sdk::MVRPGetPluginParam, privateData2) ==
              offsetof(MVRPGetPluginParam, privateData2));
static_assert(sizeof(sdk::MVRPGetPiPLParam) == sizeof(MVRPGetPiPLParam));
static_assert(offsetof(sdk::MVRPGetPiPLParam, buffer) == offsetof(MVRPGetPiPLParam, buffer));
static_assert(offsetof(sdk::MVRPGetPiPLParam, size) == offsetof(MVRPGetPiPLParam, size));
static_assert(sdk::kMetaSelectorStartup == ML::kMetaPluginSelector_Startup);
static_assert(sdk::kMetaSelectorShutdown == ML::kMetaPluginSelector_Shutdown);
static_assert(sdk::kMetaSelectorGetPluginCount == ML::kMetaPluginSelector_GetPluginCount);
static_assert(sdk::kMetaSelectorGetPlugin == ML::kMetaPluginSelector_GetPlugin);
static_assert(sdk::kMetaSelectorGetPiPL == ML::kMetaPluginSelector_GetPiPL);
