// Parsing typical property lists of about 300 bytes and reading their seven
// values, as a warm start does with the cached list of each plug-in file:
// the lists differ in their names (one per file of a cache of 1,000), the
// host sets no code page, and the loading holds the host settings.
// Goal: at least two million lists per second on one core.
//
// The floor walks the same records with bare loops and copies the same
// seven values out (texts widened byte by byte), with nothing looked up.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <stdlib.h>

#include "../tests/pipl/PiPLBuilder.h"
#include "Host/Settings.h"
#include "PlugHarbor/PiPL.h"

namespace {

constexpr int kLists = 1000;

std::vector<char> TypicalList(int number) {
  using namespace ML;
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, " %06d", number);
  piplbuild::PiPLBuilder builder;
  builder.Integer(kPiPLKey_Kind, kPiPLKind_Effect)
      .Pascal(kPiPLKey_Name, std::string("Gaussian Sharpen") + suffix)
      .Pascal(kPiPLKey_MatchName, std::string("VLTR Gaussian Sharpen") + suffix)
      .Pascal(kPiPLKey_Category, "Blur & Sharpen")
      .Integer(kPiPLKey_Version, 0x00020001)
      .Integer(kPiPLKey_SpecVersion, 13)
      .CString(kPiPLKey_EntryPoint, "EffectMain")
      .FilterInfo(1, 2, 0, 2)
      .Property(0x654F4C41, {0x11, 0x22, 0x33, 0x44});  // a property nobody reads
  return builder.Chars();
}

const std::vector<std::vector<char>>& TypicalLists() {
  static const std::vector<std::vector<char>> lists = [] {
    std::vector<std::vector<char>> made;
    for (int i = 0; i < kLists; ++i) made.push_back(TypicalList(i));
    return made;
  }();
  return lists;
}

// No code page and no language set by the host or its environment.
void UseDefaultTextSettings() {
  for (Host::Setting setting : {Host::Setting::CodePage, Host::Setting::Language}) {
    Host::ClearSetting(setting);
    unsetenv(std::string(Host::SettingEnvironmentName(setting)).c_str());
  }
  unsetenv("LC_ALL");
  unsetenv("LC_CTYPE");
  unsetenv("LC_MESSAGES");
  setenv("LANG", "en_US.UTF-8", 1);
}

void ParseAndReadSevenValues(benchmark::State& state) {
  const auto& lists = TypicalLists();
  size_t next = 0;
  for (auto _ : state) {
    auto pipl = ML::PiPL::Create(lists[next]);
    next = next + 1 == lists.size() ? 0 : next + 1;
    benchmark::DoNotOptimize(pipl->GetName());
    benchmark::DoNotOptimize(pipl->GetMatchName());
    benchmark::DoNotOptimize(pipl->GetCategory());
    benchmark::DoNotOptimize(pipl->GetKind());
    benchmark::DoNotOptimize(pipl->GetVersion());
    benchmark::DoNotOptimize(pipl->GetSpecVersion());
    benchmark::DoNotOptimize(pipl->GetEntryPointName());
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["list_bytes"] = static_cast<double>(lists[0].size());
}

// As the loading parses: while it holds the host settings.
void BM_ParseAndReadSevenValues(benchmark::State& state) {
  UseDefaultTextSettings();
  const Host::SettingsHold hold;
  ParseAndReadSevenValues(state);
}
BENCHMARK(BM_ParseAndReadSevenValues);

// Outside a loading: every parse reads the text settings.
void BM_ParseAndReadSevenValuesUnheld(benchmark::State& state) {
  UseDefaultTextSettings();
  ParseAndReadSevenValues(state);
}
BENCHMARK(BM_ParseAndReadSevenValuesUnheld);

// A German installation, where the category runs through the replacement
// rows.
void BM_ParseGermanCategory(benchmark::State& state) {
  UseDefaultTextSettings();
  Host::SetSetting(Host::Setting::Language, "de_DE");
  const Host::SettingsHold hold;
  const auto& lists = TypicalLists();
  size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ML::PiPL::Create(lists[next])->GetCategory());
    next = next + 1 == lists.size() ? 0 : next + 1;
  }
  state.SetItemsProcessed(state.iterations());
  Host::ClearSetting(Host::Setting::Language);
}
BENCHMARK(BM_ParseGermanCategory);

// The floor: the list copied, its records walked, the seven values copied.
struct FloorValues {
  std::u16string name, category, entryPoint;
  std::string matchName;
  int32_t kind = 0, version = 0, specVersion = 0;
};

uint32_t Little32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

void FloorParse(const std::vector<char>& source, FloorValues& out) {
  const std::vector<uint8_t> list(source.begin(), source.end());
  const uint8_t* data = list.data();
  const size_t size = list.size();
  uint32_t count = size >= 8 ? Little32(data + 4) : 0;
  auto pascal = [](const uint8_t* at, uint32_t length) {
    return length > 0 && at[0] < length ? std::string_view(reinterpret_cast<const char*>(at + 1), at[0])
                                        : std::string_view();
  };
  auto widen = [](std::string_view text) { return std::u16string(text.begin(), text.end()); };
  for (size_t at = 8; count > 0 && at + 16 <= size; --count) {
    const uint32_t key = Little32(data + at + 4);
    const uint32_t length = Little32(data + at + 12);
    const uint8_t* value = data + at + 16;
    if (length > size - at - 16) break;
    switch (key) {
      case ML::kPiPLKey_Kind: out.kind = static_cast<int32_t>(Little32(value)); break;
      case ML::kPiPLKey_Name: out.name = widen(pascal(value, length)); break;
      case ML::kPiPLKey_MatchName: out.matchName = pascal(value, length); break;
      case ML::kPiPLKey_Category: out.category = widen(pascal(value, length)); break;
      case ML::kPiPLKey_Version: out.version = static_cast<int32_t>(Little32(value)); break;
      case ML::kPiPLKey_SpecVersion: out.specVersion = static_cast<int32_t>(Little32(value)); break;
      case ML::kPiPLKey_EntryPoint:
        out.entryPoint = widen(std::string_view(reinterpret_cast<const char*>(value),
                                                strnlen(reinterpret_cast<const char*>(value), length)));
        break;
      default: break;
    }
    at += 16 + ((uint64_t{length} + 3) & ~uint64_t{3});
  }
}

void BM_Floor(benchmark::State& state) {
  const auto& lists = TypicalLists();
  size_t next = 0;
  for (auto _ : state) {
    FloorValues values;
    FloorParse(lists[next], values);
    next = next + 1 == lists.size() ? 0 : next + 1;
    benchmark::DoNotOptimize(values);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Floor);

}  // namespace
