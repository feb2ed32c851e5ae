// PLUGHARBOR_EXPORT marks what libplugharbor.so exports; everything else in
// the library has hidden visibility.
#pragma once

#if defined(PLUGHARBOR_BUILDING_LIBRARY)
#define PLUGHARBOR_EXPORT __attribute__((visibility("default")))
#else
#define PLUGHARBOR_EXPORT
#endif
