// A host program built against the shipped libplugharbor.so (not the static
// view the unit tests link): it derives from the exported description
// classes, catches the library's exceptions by type and casts its interfaces
// down with dynamic_cast. Each of these needs the type information and
// vtables that the shared library exports, so a missing export shows as a
// link failure or as a check below failing. Exit status 0 when every check
// holds.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "Host/Settings.h"
#include "PiPLBuilder.h"
#include "PlugHarbor/PiPL.h"
#include "PlugHarbor/Plugin.h"
#include "PlugHarbor/PlugHarbor.h"
#include "PlugHarbor/PluginCache.h"
#include "PlugHarbor/Version.h"
#include "XKT/Registry.h"

namespace {

int gFailures = 0;

void Check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "host program: check failed: %s\n", what);
  ++gFailures;
}

// A host's own description class on the library's base implementation.
class HostDescription : public XKT::Counted<ML::PluginImpl> {
 public:
  XKT::XKTRESULT QueryInterface(const GUID& iid, void** out) override {
    return QueryPluginInterface(iid, out);
  }
  UTF16String GetTitle() const override { return u"host title"; }
};

// A host's refinement of the library's complete description class.
class HostPlugin : public ML::Plugin {
 public:
  UTF16String GetCategory() const override { return u"host category"; }

 protected:
  ~HostPlugin() override = default;
};

void DerivedClassesWork() {
  XKT::InterfaceRef<ML::IPlugin> description(new HostDescription());
  Check(description->GetTitle() == u"host title", "a PluginImpl subclass overrides GetTitle");
  void* asImpl = nullptr;
  Check(description->QueryInterface(ML::IID_PluginImpl, &asImpl) == 0 && asImpl != nullptr,
        "a PluginImpl subclass answers IID_PluginImpl");
  if (asImpl) static_cast<ML::IPlugin*>(asImpl)->Release();
  Check(dynamic_cast<ML::PluginImpl*>(description.GetRaw()) != nullptr,
        "dynamic_cast of a host subclass to ML::PluginImpl");

  XKT::InterfaceRef<ML::IPlugin> plugin(new HostPlugin());
  Check(plugin->GetCategory() == u"host category", "a Plugin subclass overrides GetCategory");
  ML::Plugin* asPlugin = dynamic_cast<ML::Plugin*>(plugin.GetRaw());
  Check(asPlugin != nullptr, "dynamic_cast of a host subclass to ML::Plugin");
  if (asPlugin) Check(asPlugin->GetSelfRef().GetRaw() == asPlugin, "GetSelfRef of a host subclass");
}

void PropertyListCastsDown() {
  const std::vector<char> bytes =
      piplbuild::PiPLBuilder().Pascal(ML::kPiPLKey_Name, "Blur").Chars();
  XKT::InterfaceRef<ML::IPiPL> pipl = ML::PiPL::Create(bytes);
  ML::PiPL* concrete = dynamic_cast<ML::PiPL*>(pipl.GetRaw());
  Check(concrete != nullptr, "dynamic_cast of ML::PiPL::Create's answer to ML::PiPL");
  if (concrete) Check(concrete->GetName() == u"Blur", "the cast property list reads its name");
  Check(dynamic_cast<ML::IPlugin*>(static_cast<XKTUnknown*>(pipl.GetRaw())) == nullptr,
        "dynamic_cast of a property list to ML::IPlugin is null");
  XKT::InterfaceRef<ML::Plugin> library = ML::Plugin::Create();
  Check(dynamic_cast<ML::PluginImpl*>(static_cast<ML::IPlugin*>(library.GetRaw())) != nullptr,
        "dynamic_cast of the library's own ML::Plugin to ML::PluginImpl");
}

void ExceptionsAreCaughtByType(const std::filesystem::path& home) {
  // A folder where the user store should be: the store cannot be opened, so
  // clearing the cache throws the access exception.
  std::filesystem::create_directories(home / "blocked.sqlite");
  Host::SetSetting(Host::Setting::UserRegistryStore, (home / "blocked.sqlite").string());
  Host::SetSetting(Host::Setting::TraceFile, (home / "trace.txt").string());
  XKT::ResetRegistryStores();
  bool caught = false;
  try {
    ML::ClearPluginCache();
  } catch (const ML::LoadPluginsRegistryAccessException& e) {
    caught = std::string(e.what()).rfind("LoadPluginsNoRegistryAccessException", 0) == 0;
  } catch (...) {
  }
  Check(caught, "catch (const ML::LoadPluginsRegistryAccessException&)");

  caught = false;
  try {
    ML::ClearPluginCache();
  } catch (const XKT::Exception&) {
    caught = true;
  } catch (...) {
  }
  Check(caught, "the access exception is caught as XKT::Exception");

  caught = false;
  try {
    ML::PiPL::Create({});
  } catch (const std::out_of_range&) {
    caught = true;
  } catch (...) {
  }
  Check(caught, "an empty property list throws std::out_of_range");
}

// The library reports the version its headers carry, and the macros agree
// with each other.
void VersionIsTheHeaders() {
  const std::string reported = ML::PlugHarbor::GetVersionString();
  Check(reported == PLUGHARBOR_VERSION_STRING, "GetVersionString() is PLUGHARBOR_VERSION_STRING");
  std::string composed = std::to_string(PLUGHARBOR_VERSION_MAJOR) + "." + std::to_string(PLUGHARBOR_VERSION_MINOR);
  if (reported.size() > composed.size()) composed += "." + std::to_string(PLUGHARBOR_VERSION_PATCH);
  Check(reported == composed, "the version string is MAJOR.MINOR[.PATCH] of the version macros");
  Check(PLUGHARBOR_VERSION_NUMBER ==
            PLUGHARBOR_VERSION_MAJOR * 10000 + PLUGHARBOR_VERSION_MINOR * 100 + PLUGHARBOR_VERSION_PATCH,
        "PLUGHARBOR_VERSION_NUMBER combines the three parts");
}

}  // namespace

int main() {
  std::string pattern = (std::filesystem::temp_directory_path() / "plugharbor-host-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    return 2;
  }
  const std::filesystem::path home = pattern;
  try {
    VersionIsTheHeaders();
    DerivedClassesWork();
    PropertyListCastsDown();
    ExceptionsAreCaughtByType(home);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "host program: unexpected exception: %s\n", e.what());
    ++gFailures;
  }
  XKT::ResetRegistryStores();
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  if (gFailures == 0) std::puts("host program: every check holds");
  return gFailures == 0 ? 0 : 1;
}
