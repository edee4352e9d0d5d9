# `cmake --build build --target docs` writes the API reference as HTML to
# build/docs/html. Any doxygen warning (an undocumented public class or
# operation, a broken reference) fails the target.
#
# The target is always there. Doxygen is looked for when the target runs, not
# when the build is configured, so installing it later is enough; without it
# the target fails and says what to install.

set(VELA_DOXYFILE ${CMAKE_CURRENT_BINARY_DIR}/Doxyfile)
configure_file(docs/Doxyfile.in ${VELA_DOXYFILE} @ONLY)
add_custom_target(docs
  COMMAND ${CMAKE_COMMAND} -DVELA_DOXYFILE=${VELA_DOXYFILE}
    -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/VelaRunDoxygen.cmake
  WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
  COMMENT "Building the API reference in ${CMAKE_CURRENT_BINARY_DIR}/docs/html"
  VERBATIM)
