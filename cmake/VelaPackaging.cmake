# Debian packages, built with `cpack -G DEB` in a build tree configured with
# -DCMAKE_INSTALL_PREFIX=/usr (so the library lands in the multiarch libdir):
#
#   libvela-platform-configuration<SOVERSION>  the shared library and the
#                                              operator's vela-config-check
#   libvela-platform-configuration-dev         headers, namelink, CMake package, .pc
#
# The runtime package's dependencies (pugixml, xxHash, the C++ runtime) come
# from dpkg-shlibdeps, so they follow what the library really links; both are
# private to the library, so the -dev package needs only Boost's headers.

set(VELA_DEB_NAME libvela-platform-configuration)

set(CPACK_PACKAGE_NAME ${VELA_DEB_NAME})
set(CPACK_PACKAGE_VENDOR "Vela Platform")
set(CPACK_PACKAGE_CONTACT "Vela Platform developers <platform@vela.invalid>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/packages)
set(CPACK_GENERATOR DEB)

set(CPACK_COMPONENTS_ALL runtime dev)
set(CPACK_COMPONENT_DEV_DEPENDS runtime)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

# The first line of each description is the package's synopsis.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${VELA_DEB_NAME}${VELA_SOVERSION})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "Vela platform configuration library
Configuration objects kept as one XML document per category in a directory,
the manager that loads, saves and shares them, a test manager for old/new
pairs and an in-memory user-account store with per-function rights.
Also the operator's vela-config-check, which reads configuration documents
the way the library loads them and names the file, line and column of each
problem.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${VELA_DEB_NAME}-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS libboost-dev)
set(CPACK_COMPONENT_DEV_DESCRIPTION "Vela platform configuration library (development files)
Headers, the CMake package (find_package(VelaPlatformConfiguration), target
Vela::PlatformConfiguration) and the pkg-config file
(vela-platform-configuration).")

include(CPack)
