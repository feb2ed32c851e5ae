// Whether an address that a module's symbol table gave is code that may be
// called. A symbol found by name may be data (a variable that happens to
// bear an entry point's name); calling it would jump into bytes that are no
// code, or into memory that cannot be executed at all.
#pragma once

#include <string>

namespace ML::posix {

// True when `address` is the start of a function symbol (STT_FUNC or
// STT_GNU_IFUNC, as the dynamic loader's symbol tables give it) of a loaded
// object and lies in one of that object's executable segments. Otherwise
// false, with a short reason for people in `why` (e.g. "a data object").
bool IsCallableFunction(const void* address, std::string& why);

}  // namespace ML::posix
