#include "BE/Backend.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "Host/Settings.h"
#include "kelpcore/Debug.h"

namespace BE {
namespace {

constexpr std::string_view kSpace = " \t\r";

std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// "key=value" entries separated by ";" or new lines; later entries win.
// Entries without "=" or with an empty key are skipped.
std::unordered_map<std::string, std::string> ParsePreferences(std::string_view list) {
  std::unordered_map<std::string, std::string> entries;
  while (!list.empty()) {
    const size_t end = list.find_first_of(";\n");
    const std::string_view entry = list.substr(0, end);
    list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
    const size_t equals = entry.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = Trim(entry.substr(0, equals));
    if (key.empty()) continue;
    entries[std::string(key)] = std::string(Trim(entry.substr(equals + 1)));
  }
  return entries;
}

class Backend final : public IBackend, public IPropertyInterface {
 public:
  int32_t AddRef() override { return mRefCount.Increment(); }
  // The back end is never destroyed: it serves the process to its end.
  int32_t Release() override { return mRefCount.Decrement(); }

  XKT::XKTRESULT QueryInterface(const GUID& iid, void** out) override {
    if (out == nullptr) return XKT::kNoInterface;
    if (iid == IID_IBackend || iid == IID_XKTUnknown) {
      *out = static_cast<IBackend*>(this);
    } else if (iid == IID_IPropertyInterface) {
      *out = static_cast<IPropertyInterface*>(this);
    } else {
      *out = nullptr;
      return XKT::kNoInterface;
    }
    AddRef();
    return XKT::kSuccess;
  }

  int32_t PrepareRead() override {
    std::lock_guard lock(mMutex);
    Reload();
    return 0;
  }

  bool GetValue(XKT::ImmutableString key, SerializeableValueBase& inOutValue) override {
    if (mHostValues.Get(key, inOutValue)) return true;
    std::lock_guard lock(mMutex);
    if (!mLoaded || mLoadedChangeCount != Host::SettingsChangeCount()) Reload();
    auto found = mPreferences.find(std::string(key.View()));
    if (found == mPreferences.end()) return false;
    if (AssignFromText(found->second, inOutValue)) return true;
    std::string entry = found->first + "=\"" + found->second + "\"";
    if (mReported.insert(entry).second)
      kelpcore::debug::Trace("PlugHarbor back end: preference " + entry +
                             " is not a value of type " + std::to_string(inOutValue.GetType()) +
                             "; read as missing\n");
    return false;
  }

  void SetValue(XKT::ImmutableString key, const SerializeableValueBase& value) override {
    mHostValues.Set(key, value);
  }
  bool RemoveValue(XKT::ImmutableString key) override { return mHostValues.Remove(key); }

 private:
  ~Backend() override = default;

  // Called with mMutex held.
  void Reload() {
    mLoadedChangeCount = Host::SettingsChangeCount();
    mPreferences = ParsePreferences(Host::GetSetting(Host::Setting::BackendPreferences));
    mLoaded = true;
  }

  XKT::RefCount mRefCount;
  PropertyBag mHostValues;
  std::mutex mMutex;
  bool mLoaded = false;
  unsigned mLoadedChangeCount = 0;
  std::unordered_map<std::string, std::string> mPreferences;
  // Mistyped entries already traced, so that each is reported once.
  std::unordered_set<std::string> mReported;
};

}  // namespace

XKT::InterfaceRef<IBackend> GetBackend() {
  // Deliberately never freed, so that it serves even during static
  // destruction.
  static Backend* const theBackend = [] {
    Backend* backend = new Backend();
    backend->AddRef();
    return backend;
  }();
  return XKT::InterfaceRef<IBackend>(theBackend);
}

}  // namespace BE
