// The host back end and its preferences.
//
// The back end answers QueryInterface for IID_IBackend, IID_XKTUnknown and
// IID_IPropertyInterface. Its property interface reads the back end's
// preferences: values a host stored with SetValue first, then the entries of
// the host setting Host::Setting::BackendPreferences (PLUGHARBOR_BACKEND_PREFS,
// "key=value" entries), read as the wanted type (see BE::AssignFromText). A
// preference that neither names reads as missing (GetValue answers false);
// so does a setting entry that is not a value of the wanted type, which is
// reported once to the host trace. PrepareRead reads the setting again,
// environment included; a change made with Host::SetSetting is seen at once.
// Thread-safe.
#pragma once

#include "BE/Properties.h"
#include "XKT/InterfaceRef.h"

namespace BE {

// {9FDE28F8-28E9-4A8E-979D-D6C5C9F042C6}
inline constexpr GUID IID_IBackend = {
    0x9FDE28F8, 0x28E9, 0x4A8E, {0x97, 0x9D, 0xD6, 0xC5, 0xC9, 0xF0, 0x42, 0xC6}};

class IBackend : public XKTUnknown {};

// The process's back end; never null. It lives until the process ends.
XKT::InterfaceRef<IBackend> GetBackend();

// Preference keys (UTF-8 texts for XKT::ImmutableString::CreateStatic).
// Boolean: whether a headless host loads exporter, device-control and
// recorder plug-ins. Missing unless the host sets it.
inline constexpr char kPrefsMvProHeadlessLoadExporters[] = "MvProHeadlessLoadExporters";

}  // namespace BE
