# Every symbol that libplugharbor.so defines for others must belong to the
# library's namespace ML: no internal step, no host-layer or standard-library
# code leaks out of it. Run with -DLIBRARY=<path to libplugharbor.so>.
execute_process(COMMAND nm -D --defined-only -C ${LIBRARY}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${symbols}")
set(exported 0)
foreach(line ${lines})
  if(line MATCHES "^[0-9a-f]+ [A-Za-z] (.*)$")
    set(name "${CMAKE_MATCH_1}")
    if(name MATCHES "^_(init|fini|edata|end|_bss_start)$" OR name MATCHES "^__bss_start$")
      continue()
    endif()
    if(NOT name MATCHES "^((typeinfo|typeinfo name|vtable|VTT) for )?ML::")
      message(FATAL_ERROR "libplugharbor.so exports a symbol outside ML: ${name}")
    endif()
    math(EXPR exported "${exported} + 1")
  endif()
endforeach()
# Hosts catch, derive from and cast to the exported classes: their type
# information and vtables are part of the interface.
foreach(required "ML::PlugHarbor::Initialize()" "ML::PlugHarbor::Shutdown()"
                 "ML::PlugHarbor::GetVersionString()"
                 "ML::ClearPluginCache()" "ML::ResetPluginLoaderLog("
                 "typeinfo for ML::LoadPluginsRegistryAccessException"
                 "vtable for ML::LoadPluginsRegistryAccessException"
                 "typeinfo for ML::PluginImpl" "vtable for ML::PluginImpl"
                 "typeinfo for ML::Plugin\n" "vtable for ML::Plugin\n"
                 "typeinfo for ML::PiPL\n" "vtable for ML::PiPL\n"
                 "typeinfo name for ML::PiPL\n")
  string(FIND "${symbols}" "${required}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "libplugharbor.so does not export ${required}")
  endif()
endforeach()
message(STATUS "${exported} exported symbols, all in ML")
