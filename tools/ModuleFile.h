// One plug-in module file open for the tool: its resources, found by the
// host layer's own section scan, and its ELF headers and dynamic symbols,
// all read with pread through the one descriptor the file is opened with
// (opening is what costs most when many files are read).
#pragma once

#include <memory>
#include <string>

#include "ModuleHeaders.h"
#include "XKT/ElfResources.h"
#include "XKT/ResourceCollection.h"

namespace plugharbor_tool {

class ModuleFile : public XKT::ResourceCollection {
 public:
  // Opens the file without blocking and reads its section table. Only a
  // regular file is read. Status and reason as the library's resource
  // reader gives them for the same file.
  explicit ModuleFile(const std::string& path, ReadAhead readAhead = ReadAhead::kHeader);
  ~ModuleFile() override;
  ModuleFile(const ModuleFile&) = delete;
  ModuleFile& operator=(const ModuleFile&) = delete;

  XKT::ElfStatus GetStatus() const { return mStatus; }
  // Empty for kOk; e.g. "truncated or malformed ELF file: ...".
  const std::string& GetReason() const { return mReason; }

  // The file's ELF identification and dynamic symbols; meaningful when the
  // status is kOk.
  ModuleHeaders& Headers() { return *mHeaders; }

  // Reads the resource on its first request and keeps it while the object
  // lives. A read that fails sets the status to kUnreadable.
  bool FindResource(std::u16string_view type, const uint8_t*& data, size_t& size) override;
  void ReleaseResource(const uint8_t*) override {}

 private:
  struct Resource {
    std::string type;
    uint64_t offset;
    uint64_t size;
  };

  void Fail(XKT::ElfStatus status, const std::string& detail);

  int mFd = -1;
  XKT::ElfStatus mStatus = XKT::ElfStatus::kNotElf;
  std::string mReason;
  std::vector<Resource> mResources;  // the first of each type
  std::unique_ptr<ModuleHeaders> mHeaders;
  XKT::ResourceCache mRead;
};

}  // namespace plugharbor_tool
