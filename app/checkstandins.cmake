# cmake -DPROGRAM=<program> -DLIBRARIES=<lib;...> -P checkstandins.cmake
# Fails when the program needs at its start one of the libraries its stand-ins load at their first call.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND objdump -p ${PROGRAM} OUTPUT_VARIABLE dynamic RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "objdump could not read ${PROGRAM}")
endif()
string(REGEX MATCHALL "NEEDED +[^\n]+" needed "${dynamic}")
list(TRANSFORM needed REPLACE "NEEDED +" "")
foreach(library IN LISTS LIBRARIES)
  execute_process(COMMAND objdump -p ${library} OUTPUT_VARIABLE own)
  if(own MATCHES "SONAME +([^\n]+)" AND CMAKE_MATCH_1 IN_LIST needed)
    message(FATAL_ERROR "${PROGRAM} needs ${CMAKE_MATCH_1} from its start, though a stand-in loads it at its "
                        "first call: the code takes the address of that library's data (look it up with "
                        "dlsym once the library is in, or call a function of the library instead)")
  endif()
endforeach()
