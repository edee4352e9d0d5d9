# Run by the docs target (cmake -P): finds doxygen now and runs it on
# VELA_DOXYFILE.
find_program(VELA_DOXYGEN doxygen)
if(NOT VELA_DOXYGEN)
  message(FATAL_ERROR "The docs target needs doxygen (Debian: apt-get install doxygen).")
endif()
execute_process(COMMAND ${VELA_DOXYGEN} ${VELA_DOXYFILE} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "doxygen failed (${result}); its warnings are above.")
endif()
