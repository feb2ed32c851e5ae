# The installed package: the CMake package PlugHarbor (imported targets
# PlugHarbor::plugharbor, PlugHarbor::host and PlugHarbor::sdk, and the plug-in
# kit's functions) and the pkg-config files plugharbor and plugharbor-sdk.
# Both are relocatable: they find the installation from where they lie, so
# `cmake --install build --prefix DIR` gives a working package in DIR.
include(CMakePackageConfigHelpers)

install(EXPORT PlugHarborTargets NAMESPACE PlugHarbor::
  FILE PlugHarborTargets.cmake DESTINATION ${PLUGHARBOR_INSTALL_CMAKEDIR})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/PlugHarborConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/PlugHarborConfig.cmake
  INSTALL_DESTINATION ${PLUGHARBOR_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/PlugHarborConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/PlugHarborConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/PlugHarborConfigVersion.cmake
  DESTINATION ${PLUGHARBOR_INSTALL_CMAKEDIR})

# pkg-config: the prefix is the pc file's folder, up as many levels as the
# library folder is deep, then up from "pkgconfig".
file(RELATIVE_PATH PLUGHARBOR_PC_TO_PREFIX
  /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
foreach(pc plugharbor plugharbor-sdk)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${pc}.pc.in ${CMAKE_CURRENT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

# The guides for hosts and for plug-in authors in the documentation folder,
# beside the examples they name (examples/...), and the host guide once more
# beside the headers they explain (include/plugharbor/host-guide.md and the
# guarded-calls.md it links to).
install(FILES ${PROJECT_SOURCE_DIR}/docs/host-guide.md ${PROJECT_SOURCE_DIR}/docs/guarded-calls.md
  DESTINATION ${PLUGHARBOR_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/sdk/README.md DESTINATION ${PLUGHARBOR_INSTALL_DOCDIR}
  RENAME plugin-guide.md)
install(FILES ${PROJECT_SOURCE_DIR}/docs/host-guide.md ${PROJECT_SOURCE_DIR}/docs/guarded-calls.md
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/plugharbor)
