# The pkg-config file for clients that do not use CMake.
#
# A .pc file names absolute paths, and the prefix is only final when the
# library is installed (`cmake --install build --prefix P`, or CPack staging
# under /usr). So the file is configured twice: here with everything but the
# prefix, and again by the install step, with the prefix it installs into.
# It goes to CMAKE_INSTALL_LIBDIR/pkgconfig, beside the library and the CMake
# package; GNUInstallDirs makes that lib/<multiarch> for the prefix /usr and
# lib for any other.

foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(VELA_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(VELA_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()

set(VELA_PC_PREFIX "@VELA_PC_PREFIX@")
set(VELA_PC_TEMPLATE ${CMAKE_CURRENT_BINARY_DIR}/vela-platform-configuration.pc.in)
set(VELA_PC_FILE ${CMAKE_CURRENT_BINARY_DIR}/pkgconfig/vela-platform-configuration.pc)
configure_file(cmake/vela-platform-configuration.pc.in ${VELA_PC_TEMPLATE} @ONLY)

install(CODE "
  set(VELA_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${VELA_PC_TEMPLATE}\" \"${VELA_PC_FILE}\" @ONLY)
" COMPONENT dev)
install(FILES ${VELA_PC_FILE} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
