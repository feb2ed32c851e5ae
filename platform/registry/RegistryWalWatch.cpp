/*
 * Finds the WAL index header through SQLite's own file methods and reads its words with atomic
 * loads; Read and Equals dereference the mapping, so Attach must have returned true first.
 */
#include "RegistryWalWatch.h"

namespace XKT::registry {
namespace {

// The WAL index is mapped in regions of 32 KiB; the header starts region 0.
constexpr int kWalIndexRegionSize = 32768;

}  // namespace

bool WalIndexWatch::Attach(sqlite3* db) {
  mHeader = nullptr;
  sqlite3_file* file = nullptr;
  // xShmMap exists only from version 2 of the io methods, so iVersion is tested before it.
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
      !file->pMethods || file->pMethods->iVersion < 2 || !file->pMethods->xShmMap)
    return false;
  void volatile* region = nullptr;
  // The 0 before &region forbids extending the index: a missing region comes back null.
  if (file->pMethods->xShmMap(file, 0, kWalIndexRegionSize, 0, &region) != SQLITE_OK || !region)
    return false;
  mHeader = static_cast<const uint32_t*>(const_cast<void*>(region));
  return true;
}

WalIndexWatch::Header WalIndexWatch::Read() const {
  Header header{};
  for (std::size_t i = 0; i < header.size(); ++i) header[i] = __atomic_load_n(&mHeader[i], __ATOMIC_ACQUIRE);
  return header;
}

bool WalIndexWatch::Equals(const Header& header) const {
  for (std::size_t i = 0; i < header.size(); ++i)
    if (__atomic_load_n(&mHeader[i], __ATOMIC_ACQUIRE) != header[i]) return false;
  return true;
}

}  // namespace XKT::registry
