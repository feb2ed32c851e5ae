// A look at a registry store file from outside: through a SQLite connection
// of its own, as another process would see what is committed.
#pragma once

#include <string>

namespace phtest {

// The first column of the first row of `sql` on the store as an integer;
// -1 when the store or the query cannot be read.
long long QueryStore(const std::string& storePath, const std::string& sql);
// "ok" when the store passes PRAGMA integrity_check, else what it found
// ("cannot open" for a file that does not open).
std::string IntegrityCheck(const std::string& storePath);

}  // namespace phtest
