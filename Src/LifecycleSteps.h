// The start-up and shut-down steps that ML::PlugHarbor::Initialize and
// Shutdown run, each defined in the unit that owns what it starts or stops.
// Every step runs inside the lifecycle lock; results are ignored.
#pragma once

#include <cstdint>

#include "PlugHarbor/CallbackInstanceIDs.h"  // ClearCallbackInstanceIDMap

namespace ML {

// Start-up, in this order.
int32_t InitializeSDKErrors();             // registers the SDK event station
int32_t CreateLegacySuites();              // builds and makes current the suite tables
int32_t InitializePluginLoaderRegistry();  // registers the COM module factory
int32_t InstallWorkAreaCallback();         // utility sub-table: work area
int32_t FillMemoryFunctions();             // memory sub-table
int32_t FillPixelBufferFunctions();        // pixel-buffer sub-table
int32_t InstallEditLineCallbacks();        // utility sub-table: time base, edit line
int32_t FillWindowFunctions();             // window sub-table

// Shut-down, in this order (not the start-up order reversed).
int32_t ShutdownPluginLoaderRegistry();    // empties the factory map
int32_t ClearWindowFunctions();
// ClearCallbackInstanceIDMap (exported): forgets every callback instance ID
int32_t UninstallEditLineCallbacks();
int32_t ClearPixelBufferFunctions();
int32_t ClearMemoryFunctions();
int32_t DestroyLegacySuites();             // frees the suite tables
int32_t ShutdownSDKErrors();               // disposes of the SDK event station

}  // namespace ML
