// A quick image filter (.q7f) that does its work through the host's legacy
// suites: it allocates its lookup table with the host's memory functions,
// pins the frame with the pixel-buffer functions and inverts the colours
// with the host's lookup-table function from the BottleRec table.
#include <PlugHarbor/SDK/LegacySuites.h>
#include <PlugHarbor/SDK/PluginKit.h>

namespace sdk = PlugHarbor::SDK;

PLUGHARBOR_PIPL(sdk::Kind(sdk::kKindQuickFilter),
                sdk::Name("Invert Colours"),
                sdk::Category("Colour"),
                sdk::LegacyVersion(1),
                sdk::EntryPoint("FilterMain"));

PLUGHARBOR_ENTRY_POINT(FilterMain) { return 0; }

// The host's glue calls this with its two tables and the frame to filter.
// Returns 0, or -1 when the host lacks a function this filter needs (the
// frame is then unchanged); the lookup's own result otherwise.
extern "C" __attribute__((visibility("default"), used)) int32_t
InvertFrame(const sdk::piSuites* suites, const sdk::BottleRec* bottlenecks, sdk::MvPixHandle frame) {
  if (suites == nullptr || suites->version < sdk::kPluginSuitesVersion || bottlenecks == nullptr)
    return -1;
  const sdk::piMemoryFuncs* memory = suites->memoryFuncs;
  const sdk::piPixelFuncs* pixels = suites->pixelFuncs;
  if (!memory || !memory->newPtr || !memory->disposePtr || !pixels || !pixels->getBounds ||
      !pixels->lockPixels || !pixels->unlockPixels || !bottlenecks->doIndexMap)
    return -1;

  sdk::MvPtr table = memory->newPtr(256);
  if (table == nullptr) return -1;
  for (int i = 0; i < 256; ++i) table[i] = static_cast<char>(255 - i);
  const auto* invert = reinterpret_cast<const uint8_t*>(table);

  sdk::Rect bounds{};
  pixels->getBounds(frame, &bounds);
  pixels->lockPixels(frame);
  // Alpha stays; red, green and blue are inverted, in place.
  const int32_t result = bottlenecks->doIndexMap(frame, frame, &bounds, nullptr, invert, invert, invert);
  pixels->unlockPixels(frame);
  memory->disposePtr(table);
  return result;
}
