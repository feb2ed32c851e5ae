# The plug-in kit's CMake functions, for the source tree and for the
# installed package (find_package(PlugHarbor)). Whoever includes this file
# provides the interface target PlugHarbor::sdk, which carries the kit's
# include folder.
include_guard(GLOBAL)

# plugharbor_add_plugin(<target> FILE_NAME <file name> SOURCES <files...>
#                       [OUTPUT_DIRECTORY <folder>])
# A plug-in module: a shared object named exactly <file name> (for example
# Blur.tzx), exporting only what PLUGHARBOR_ENTRY_POINT marks.
function(plugharbor_add_plugin TARGET)
  cmake_parse_arguments(ARG "" "FILE_NAME;OUTPUT_DIRECTORY" "SOURCES" ${ARGN})
  if(NOT ARG_FILE_NAME OR NOT ARG_SOURCES)
    message(FATAL_ERROR "plugharbor_add_plugin(${TARGET}): FILE_NAME and SOURCES are required")
  endif()
  add_library(${TARGET} MODULE ${ARG_SOURCES})
  target_link_libraries(${TARGET} PRIVATE PlugHarbor::sdk)
  set_target_properties(${TARGET} PROPERTIES
    PREFIX "" SUFFIX "" OUTPUT_NAME "${ARG_FILE_NAME}"
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    PLUGHARBOR_FILE_NAME "${ARG_FILE_NAME}")
  if(ARG_OUTPUT_DIRECTORY)
    set_target_properties(${TARGET} PROPERTIES LIBRARY_OUTPUT_DIRECTORY "${ARG_OUTPUT_DIRECTORY}")
  endif()
endfunction()

# plugharbor_add_resource_file(<target> PLUGIN <plug-in target>
#                              LANGUAGE <german|french|italian|japanese>
#                              SOURCES <files...>)
# The translated resources of an effect plug-in: a shared object that holds
# resource sections only (no code, no libraries), beside the plug-in and
# named after it, for example Blur.tzx.german. Its sources use
# PLUGHARBOR_PIPL and PLUGHARBOR_RESOURCE only. Building the plug-in builds
# its resource files too.
function(plugharbor_add_resource_file TARGET)
  cmake_parse_arguments(ARG "" "PLUGIN;LANGUAGE" "SOURCES" ${ARGN})
  set(languages german french italian japanese)
  if(NOT ARG_LANGUAGE IN_LIST languages)
    message(FATAL_ERROR "plugharbor_add_resource_file(${TARGET}): LANGUAGE must be one of ${languages}")
  endif()
  if(NOT TARGET "${ARG_PLUGIN}")
    message(FATAL_ERROR "plugharbor_add_resource_file(${TARGET}): PLUGIN must name a plug-in target")
  endif()
  get_target_property(file_name ${ARG_PLUGIN} PLUGHARBOR_FILE_NAME)
  get_target_property(folder ${ARG_PLUGIN} LIBRARY_OUTPUT_DIRECTORY)
  add_library(${TARGET} MODULE ${ARG_SOURCES})
  target_link_libraries(${TARGET} PRIVATE PlugHarbor::sdk)
  # Data only: no start files, no run-time libraries, no instrumentation.
  target_compile_options(${TARGET} PRIVATE -fno-sanitize=all)
  target_link_options(${TARGET} PRIVATE -nostdlib -fno-sanitize=all)
  set_target_properties(${TARGET} PROPERTIES
    PREFIX "" SUFFIX "" OUTPUT_NAME "${file_name}.${ARG_LANGUAGE}")
  if(folder)
    set_target_properties(${TARGET} PROPERTIES LIBRARY_OUTPUT_DIRECTORY "${folder}")
  endif()
  add_dependencies(${ARG_PLUGIN} ${TARGET})
endfunction()
