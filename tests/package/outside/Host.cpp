// A host program written against the installed library: starts it,
// describes an effect module, calls its entry point and shuts down.
//   outside_host MODULE EXPECTED_NAME
// Prints what it found; exits 0 when the name and the entry point's answer
// are the expected ones.
#include <PlugHarbor/PlugHarbor.h>
#include <PlugHarbor/Plugin.h>
#include <kelpcore/Text.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: outside_host MODULE EXPECTED_NAME\n");
    return 2;
  }
  ML::PlugHarbor::Initialize();
  int status = 0;
  {
    XKT::InterfaceRef<ML::TZPlugin> plugin = ML::TZPlugin::Create();
    plugin->SetFullPath(kelpcore::utility::UTF8to16(argv[1]));
    const std::string name = kelpcore::utility::UTF16to8(plugin->GetPiPL()->GetName());
    ML::PluginEntryPoint entry = plugin->GetEntryPoint(u"OutsideMain");
    const int answer = entry ? entry() : -1;
    std::printf("name: %s\nentry point answered: %d\n", name.c_str(), answer);
    if (name != argv[2] || answer != 42) status = 1;
    plugin->Free();
  }
  ML::PlugHarbor::Shutdown();
  return status;
}
