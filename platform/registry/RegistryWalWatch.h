// A cheap look at whether a WAL-mode store changed: every commit by any
// connection, in any process, rewrites the header at the start of the WAL
// index (the "-shm" file that all connections map). Comparing its first
// copy (48 bytes, written last by a committing writer) with the copy taken
// at the last check costs a few nanoseconds and no system call. The header
// holds a change counter, the last frame, the salts and a checksum, so a
// commit or a WAL restart never leaves it equal.
//
// The mapping is SQLite's own (region 0 of the connection's shared memory),
// valid while the connection is open in WAL mode; Detach before closing it.
#pragma once

#include <sqlite3.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace XKT::registry {

class WalIndexWatch {
 public:
  using Header = std::array<uint32_t, 12>;

  // Maps the WAL index of `db`'s main database. False when the store is not
  // in WAL mode or its index cannot be mapped; then callers must ask SQLite.
  bool Attach(sqlite3* db);
  void Detach() { mHeader = nullptr; }
  bool Attached() const { return mHeader != nullptr; }

  Header Read() const;
  bool Equals(const Header& header) const;

 private:
  const uint32_t* mHeader = nullptr;
};

}  // namespace XKT::registry
