// Windows-shaped plain types that the host interfaces and the tables shared
// with plug-ins are written in. They keep the Windows byte layout.
#pragma once

#include <cstdint>

struct _GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
using GUID = _GUID;
static_assert(sizeof(GUID) == 16, "a GUID is 16 bytes");

inline bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}

// A window handle is opaque to the library.
struct HWND__;
using HWND = HWND__*;

using HRESULT = int32_t;

// A Windows rectangle: four signed 32-bit edges.
struct tagRECT {
  int32_t left, top, right, bottom;
};
using RECT = tagRECT;
