// A second process for the registry tests. It uses the user store named as
// its first argument:
//   registry_helper STORE set KEYPATH NAME NUMBER   writes one value
//   registry_helper STORE delete KEYPATH NAME       deletes a sub key
//   registry_helper STORE loop PREFIX               writes until killed
//   registry_helper STORE batches PREFIX ROUNDS SIZE  writes in batches
//   registry_helper STORE probe KEYPATH NAME        reads, then tries to write
//   registry_helper STORE await KEYPATH NAME N...   reads until it sees each N
//   registry_helper STORE reread KEYPATH NAME FLAG  reads, waits for the file
//                                                   FLAG to exist, reads again
//   registry_helper STORE remember KEYPATH NAME     reads, then writes in a batch
//                                                   and outside one, with and
//                                                   without a memory fallback
//   registry_helper STORE whoami                    prints its user id
// "loop" prints the number of each write once it has returned (a batch's
// writes once the batch has ended), so a parent that kills it knows which
// writes completed. "probe" prints "read OPEN GET VALUE", "write SET" and
// "create CREATE" (the results). "remember" prints "batch SET" (in a batch,
// without a fallback), then, with one, "kept SET CREATE SET2 READ VALUE" (a
// write in a batch, a key created, a write outside batches, and the value
// read back). "await" prints "ready" after its first
// read, then each N once it has read it. "reread" prints each value read.
// Exit status 0 when every registry call succeeded (for "probe": when it
// could print).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "Host/Settings.h"
#include "XKT/Registry.h"
#include "kelpcore/Text.h"

namespace {

using kelpcore::utility::UTF8to16;

UTF16String Wide(const std::string& text) { return UTF8to16(text); }

UTF16String LoopKey(const std::string& prefix, unsigned n) {
  return Wide(prefix + "\\K" + std::to_string(n % 64));
}
UTF16String LoopValue(unsigned n) {
  std::string name = "V";  // appended, not "V" + ...: g++ 12 warns falsely on that form
  name += std::to_string(n);
  return Wide(name);
}

bool WriteNumbered(const std::string& prefix, unsigned n) {
  XKT::RegistryKey key;
  return XKT::RegistrySucceeded(key.Create(XKT::kRegistryRoot_User, LoopKey(prefix, n))) &&
         key.SetUInt32Value(LoopValue(n), n) == 0;
}

int Set(char** argv) {
  XKT::RegistryKey key;
  if (!XKT::RegistrySucceeded(key.Create(XKT::kRegistryRoot_User, Wide(argv[3])))) return 1;
  return key.SetUInt32Value(Wide(argv[4]), static_cast<uint32_t>(std::strtoul(argv[5], nullptr, 10))) == 0
             ? 0
             : 1;
}

int Delete(char** argv) {
  XKT::RegistryKey key;
  if (key.Open(XKT::kRegistryRoot_User, Wide(argv[3])) != 0) return 1;
  return key.DeleteSubKey(Wide(argv[4])) == 0 ? 0 : 1;
}

int Loop(const std::string& prefix) {
  for (unsigned n = 0;;) {
    if (n % 4 == 0) {
      const unsigned first = n;
      {
        XKT::RegistryBatch batch(XKT::kRegistryRoot_User);
        for (int i = 0; i < 5; ++i, ++n)
          if (!WriteNumbered(prefix, n)) return 1;
      }
      for (unsigned done = first; done < n; ++done) std::printf("%u\n", done);
    } else {
      if (!WriteNumbered(prefix, n)) return 1;
      std::printf("%u\n", n++);
    }
    std::fflush(stdout);
  }
}

int Batches(const std::string& prefix, int rounds, int size) {
  unsigned n = 0;
  for (int round = 0; round < rounds; ++round) {
    XKT::RegistryBatch batch(XKT::kRegistryRoot_User);
    for (int i = 0; i < size; ++i)
      if (!WriteNumbered(prefix, n++)) return 1;
  }
  return 0;
}

int Probe(char** argv) {
  XKT::RegistryKey key;
  const int32_t opened = key.Open(XKT::kRegistryRoot_User, Wide(argv[3]));
  uint32_t value = 0;
  const int32_t read = key.GetUInt32Value(Wide(argv[4]), value);
  std::printf("read %d %d %u\n", opened, read, value);
  std::printf("write %d\n", key.SetUInt32Value(Wide(argv[4]), value + 1));
  XKT::RegistryKey created;
  std::printf("create %d\n", created.Create(XKT::kRegistryRoot_User, Wide(argv[3]) + u"\\New"));
  return 0;
}

int Remember(char** argv) {
  XKT::RegistryKey key;
  uint32_t value = 0;
  if (key.Open(XKT::kRegistryRoot_User, Wide(argv[3])) != 0 || key.GetUInt32Value(Wide(argv[4]), value) != 0)
    return 1;
  {
    XKT::RegistryBatch batch(XKT::kRegistryRoot_User);
    std::printf("batch %d\n", key.SetUInt32Value(Wide(argv[4]), value + 1));
  }
  const XKT::RegistryMemoryFallback fallback(XKT::kRegistryRoot_User);
  int32_t set = 0, created = 0;
  XKT::RegistryKey made;
  {
    XKT::RegistryBatch batch(XKT::kRegistryRoot_User);
    set = key.SetUInt32Value(Wide(argv[4]), value + 1);
    created = made.Create(key, u"Made");
  }
  const int32_t setOutside = made.SetUInt32Value(u"x", 5);
  uint32_t read = 0, x = 0;
  const int32_t readBack = key.GetUInt32Value(Wide(argv[4]), read) | made.GetUInt32Value(u"x", x);
  std::printf("kept %d %d %d %d %u\n", set, created, setOutside, readBack, read + x);
  return 0;
}

int Await(int argc, char** argv) {
  const UTF16String path = Wide(argv[3]), name = Wide(argv[4]);
  auto read = [&](uint32_t& value) {
    XKT::RegistryKey key;
    return key.Open(XKT::kRegistryRoot_User, path) == 0 && key.GetUInt32Value(name, value) == 0;
  };
  uint32_t value = 0;
  read(value);
  std::printf("ready\n");
  std::fflush(stdout);
  for (int i = 5; i < argc; ++i) {
    const uint32_t wanted = static_cast<uint32_t>(std::strtoul(argv[i], nullptr, 10));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!read(value) || value != wanted) {
      if (std::chrono::steady_clock::now() > deadline) return 1;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::printf("%u\n", value);
    std::fflush(stdout);
  }
  return 0;
}

int Reread(char** argv) {
  const UTF16String path = Wide(argv[3]), name = Wide(argv[4]);
  for (int round = 0; round < 2; ++round) {
    XKT::RegistryKey key;
    uint32_t value = 0;
    if (key.Open(XKT::kRegistryRoot_User, path) != 0 || key.GetUInt32Value(name, value) != 0) return 1;
    std::printf("%u\n", value);
    std::fflush(stdout);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (round == 0 && access(argv[5], F_OK) != 0) {
      if (std::chrono::steady_clock::now() > deadline) return 1;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  Host::SetSetting(Host::Setting::UserRegistryStore, argv[1]);
  const std::string command = argv[2];
  if (command == "set" && argc == 6) return Set(argv);
  if (command == "delete" && argc == 5) return Delete(argv);
  if (command == "loop" && argc == 4) return Loop(argv[3]);
  if (command == "probe" && argc == 5) return Probe(argv);
  if (command == "remember" && argc == 5) return Remember(argv);
  if (command == "await" && argc >= 5) return Await(argc, argv);
  if (command == "reread" && argc == 6) return Reread(argv);
  if (command == "whoami") return std::printf("%u\n", static_cast<unsigned>(geteuid())) > 0 ? 0 : 1;
  if (command == "batches" && argc == 6) return Batches(argv[3], std::atoi(argv[4]), std::atoi(argv[5]));
  return 2;
}
