# `cmake --build build --target docs` writes the API reference as HTML to
# build/docs/html. Any doxygen warning (an undocumented public class or
# operation, a broken reference) fails the target.

find_package(Doxygen QUIET)
if(DOXYGEN_FOUND)
  set(VELA_DOXYFILE ${CMAKE_CURRENT_BINARY_DIR}/Doxyfile)
  configure_file(docs/Doxyfile.in ${VELA_DOXYFILE} @ONLY)
  add_custom_target(docs
    COMMAND ${DOXYGEN_EXECUTABLE} ${VELA_DOXYFILE}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    COMMENT "Building the API reference in ${CMAKE_CURRENT_BINARY_DIR}/docs/html"
    VERBATIM)
endif()
