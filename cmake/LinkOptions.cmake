# plugharbor_shared_library(TARGET): links one of the project's shared
# libraries for a cheap process start. The library depends only on the
# libraries it takes symbols from (--as-needed, which not every toolchain
# passes by default), so a start loads and relocates no other. It binds the
# calls between its own functions at link time (-Bsymbolic-functions), so
# the dynamic loader looks none of them up, neither at load (vtables) nor
# at the first call. Nothing replaces one function of these libraries from
# outside: a host that brings its own host layer replaces the whole
# library. Data (type information, vtables, variables) stays interposable,
# so an object that a program copies keeps one identity.
function(plugharbor_shared_library target)
  target_link_options(${target} PRIVATE -Wl,--as-needed -Wl,-Bsymbolic-functions)
endfunction()
