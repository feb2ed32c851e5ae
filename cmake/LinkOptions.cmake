# plugharbor_shared_library(TARGET [OBJECTS OBJECT_LIBRARY]): links one of the
# project's shared libraries for a cheap process start. The library binds
# the calls between its own functions at link time (-Bsymbolic-functions),
# so the dynamic loader looks none of them up, neither at load (vtables)
# nor at the first call; and the compiler may call or inline them directly
# (-fno-semantic-interposition, on the objects the library is built from:
# OBJECTS when they are compiled in an object library of their own).
# Nothing replaces one function of these libraries from outside: a host
# that brings its own host layer replaces the whole library. Data (type
# information, vtables, variables) stays interposable, so an object that a
# program copies keeps one identity.
function(plugharbor_shared_library target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "OBJECTS" "")
  if(NOT arg_OBJECTS)
    set(arg_OBJECTS ${target})
  endif()
  target_compile_options(${arg_OBJECTS} PRIVATE -fno-semantic-interposition)
  target_link_options(${target} PRIVATE -Wl,-Bsymbolic-functions)
endfunction()
