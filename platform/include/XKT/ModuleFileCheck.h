// The check a module file passes before it is handed to the dynamic loader.
//
// dlopen maps a file and runs its constructors; on the way it blocks on a
// FIFO, and it faults (SIGBUS) on a loadable segment that the file does not
// hold in full. The check reads only the file's headers, through a
// descriptor opened without blocking (nothing is mapped, no code runs), and
// refuses what the dynamic loader would hang or fault on, or would refuse
// anyway: a file that is not a regular file, an ELF header of another class,
// byte order, machine or object type than a shared object of this process,
// program headers that are not inside the file, a loadable segment whose
// file part is not inside the file, a dynamic segment that is missing or not
// inside the file. Every offset and size is checked for overflow.
//
// A file that passes may still be refused by the dynamic loader (a missing
// dependency, an undefined symbol); one that fails is never opened.
#pragma once

#include <string>

namespace XKT {

enum class ModuleFileVerdict {
  kLoadable,    // the headers are those of a shared object of this process
  kNotFound,    // no file at the path
  kUnreadable,  // it exists but cannot be opened or read (no read permission)
  kRefused,     // it is not a module the dynamic loader could load safely
};

struct ModuleFileFinding {
  ModuleFileVerdict verdict = ModuleFileVerdict::kLoadable;
  // Empty for kLoadable; otherwise what is wrong, for people, e.g. "not a
  // regular file" or "truncated or malformed module: the loadable segment 2
  // (file bytes 4096 to 8192) lies past the end of the file (4096 bytes)".
  std::string reason;

  bool Loadable() const { return verdict == ModuleFileVerdict::kLoadable; }
};

// Checks the file at `path` (a narrow path, used as it is). Never blocks,
// never maps the file, never raises a signal; thread-safe.
ModuleFileFinding CheckModuleFile(const std::string& path);

}  // namespace XKT
