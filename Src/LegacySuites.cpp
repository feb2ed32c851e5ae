/*
 * Builds, publishes, fills and frees the function tables that legacy plug-ins call through. Two
 * atomic pointers hold the current suite table and the current bottleneck record; the fill steps
 * reach their sub-tables through the first, so CreateLegacySuites has to run before them. Passing
 * null to a setter frees what is current, which is how DestroyLegacySuites ends the tables' life.
 * Allocation failures are not reported: every step returns 0, and a missing table is simply
 * skipped.
 */
#include "PlugHarbor/LegacySuites.h"

#include <atomic>
#include <cstring>
#include <new>

#include "Host/Window.h"
#include "LegacySuitesEntries.h"
#include "LifecycleSteps.h"
#include "ML/MLFoundation.h"

namespace ML {
namespace {

// The current tables; null at library load.
std::atomic<piSuites*> gPluginSuites{nullptr};
std::atomic<BottleRec*> gBottlenecks{nullptr};

// Cleared memory makes every entry null until a fill step writes it. The block belongs to the Mv
// memory library, so it has to go back through DisposeTable, not operator delete.
template <class Table>
Table* NewClearedTable() {
  return reinterpret_cast<Table*>(MvNewPtrClear(sizeof(Table)));
}

// Frees a table that is there: a field whose allocation failed, or that
// the host left null, is not handed to the memory library.
template <class Table>
void DisposeTable(Table*& table) {
  if (table == nullptr) return;
  MvDisposePtr(reinterpret_cast<MvPtr>(table));
  table = nullptr;
}

void CreatePluginSuites() {
  piSuites* suites = NewClearedTable<piSuites>();
  // With no main table the current pointer stays as it was, and the fill steps work on whatever it
  // holds.
  if (suites == nullptr) return;
  SetPluginSuitePtr(suites);
  suites->version = kPluginSuitesVersion;
  // A sub-table that cannot be allocated stays null; its fill step skips it.
  suites->memoryFuncs = NewClearedTable<piMemoryFuncs>();
  suites->windowFuncs = NewClearedTable<piWindowFuncs>();
  suites->pixelFuncs = NewClearedTable<piPixelFuncs>();
  suites->reservedFuncs = NewClearedTable<piReservedFuncs>();
  // No function in this unit fills the utility sub-table, so its entries stay zero until another
  // step sets them.
  suites->utilFuncs = NewClearedTable<piUtilFuncs>();
}

void CreateBottlenecks() {
  // Not cleared: the bytes this library does not write are left as they are.
  auto* record = static_cast<BottleRec*>(::operator new(sizeof(BottleRec), std::nothrow));
  if (record == nullptr) return;
  SetBottleneckSuitePtr(record);
  record->stretchBits = &bn_StretchBits;
  record->distortPolygon = &bn_DistortPolygon;
  record->mapPolygon = &bn_MapPolygon;
  // The packed record's pointers are not aligned: no references into it.
  std::memset(record->unused4, 0, sizeof record->unused4);
  record->distortFixed = &bn_DistortFixed;
  record->fixedToFixed = &bn_FixedToFixed;
  std::memset(record->unused3, 0, sizeof record->unused3);
  record->doIndexMap = &bn_DoIndexMap;
  record->doConvolve = &DoConvolve;
}

// The current table's sub-table, or null when there is none.
template <class Table>
Table* CurrentSubTable(Table* piSuites::*field) {
  // Loaded once into a local, so the null test and the field access use the same table even if
  // another thread swaps the pointer.
  piSuites* suites = GetPluginSuitePtr();
  return suites ? suites->*field : nullptr;
}

}  // namespace

// Replacing one non-null table with another does not free the old one. A table set here and later
// released with null must come from the Mv memory library, as must its sub-tables.
void SetPluginSuitePtr(piSuites* inSuites) {
  if (inSuites != nullptr) {
    gPluginSuites.store(inSuites, std::memory_order_release);
    return;
  }
  // The exchange hands the table to one caller only: a second release, even a simultaneous one,
  // gets null and frees nothing.
  piSuites* suites = gPluginSuites.exchange(nullptr, std::memory_order_acq_rel);
  if (suites == nullptr) return;
  DisposeTable(suites->memoryFuncs);
  DisposeTable(suites->windowFuncs);
  DisposeTable(suites->pixelFuncs);
  DisposeTable(suites->reservedFuncs);
  DisposeTable(suites->utilFuncs);
  // Last, because the sub-table pointers are read from this block.
  DisposeTable(suites);
}

piSuites* GetPluginSuitePtr() { return gPluginSuites.load(std::memory_order_acquire); }

// Follows the same rule as SetPluginSuitePtr, but the record is freed with operator delete, so it
// has to come from operator new.
void SetBottleneckSuitePtr(BottleRec* inBottlenecks) {
  if (inBottlenecks != nullptr) {
    gBottlenecks.store(inBottlenecks, std::memory_order_release);
    return;
  }
  ::operator delete(gBottlenecks.exchange(nullptr, std::memory_order_acq_rel));
}

BottleRec* GetBottleneckSuitePtr() { return gBottlenecks.load(std::memory_order_acquire); }

void RedrawMainWindow() {
  try {
    static_cast<void>(Host::RedrawWindow(GetMainWindowHandle(), nullptr, nullptr,
                                         Host::kRedrawAllChildren));
  } catch (...) {
    // A plug-in's call must never see an exception.
  }
}

HWND GetMainWindowHandle() {
  try {
    return GetMainWindow();
  } catch (...) {
    return nullptr;
  }
}

int32_t GetPixelAspectRatioParts(MvPixHandle inBuffer, uint32_t* outNumerator,
                                 uint32_t* outDenominator) {
  const uint32_t packed = mpixGetPixelAspectRatio(inBuffer);
  uint32_t numerator = packed >> 16;
  uint32_t denominator = packed & 0xFFFF;
  // For example, 0x000A000B gives 10:11 and returns 1, while 0x00020002 and 0x00000005 both become
  // 1:1 and return 0. Other ratios are not reduced: 20:22 stays 20:22.
  if (numerator == 0 || denominator == 0 || numerator == denominator) numerator = denominator = 1;
  if (outNumerator) *outNumerator = numerator;
  if (outDenominator) *outDenominator = denominator;
  return numerator != denominator ? 1 : 0;
}

int32_t CreateLegacySuites() {
  CreatePluginSuites();
  CreateBottlenecks();
  return 0;
}

// The entries are matched to the struct's fields by position, so their order must follow the
// declaration of piMemoryFuncs; swapping two entries of the same type would still compile. The
// assignment overwrites the whole sub-table.
int32_t FillMemoryFunctions() {
  piMemoryFuncs* table = CurrentSubTable(&piSuites::memoryFuncs);
  if (table == nullptr) return 0;
  *table = piMemoryFuncs{&MvNewPtr,      &MvSetPtrSize,    &MvGetPtrSize,     &MvDisposePtr,
                         &MvNewHandle,   &MvSetHandleSize, &MvGetHandleSize,  &MvDisposeHandle,
                         &MvNewPtrClear, &MvNewHandleClear, &MvHLock,         &MvHUnlock};
  return 0;
}

int32_t FillPixelBufferFunctions() {
  piPixelFuncs* table = CurrentSubTable(&piSuites::pixelFuncs);
  if (table == nullptr) return 0;
  *table = piPixelFuncs{&mpixGetPixels,    &mpixGetBounds,      &mpixGetRowbytes,
                        &mpixNew,          &mpixDispose,        &mpixLockPixels,
                        &mpixUnlockPixels, &GetPixelAspectRatioParts, &mpixGetAlphaBounds};
  return 0;
}

int32_t FillWindowFunctions() {
  piWindowFuncs* table = CurrentSubTable(&piSuites::windowFuncs);
  if (table == nullptr) return 0;
  *table = piWindowFuncs{&RedrawMainWindow, &GetMainWindowHandle};
  return 0;
}

// Nothing to undo: the sub-tables go with DestroyLegacySuites.
int32_t ClearWindowFunctions() { return 0; }
int32_t ClearPixelBufferFunctions() { return 0; }
int32_t ClearMemoryFunctions() { return 0; }

// Afterwards both getters return null, so a plug-in must not keep using a table pointer it fetched
// earlier.
int32_t DestroyLegacySuites() {
  SetBottleneckSuitePtr(nullptr);
  SetPluginSuitePtr(nullptr);
  return 0;
}

}  // namespace ML
