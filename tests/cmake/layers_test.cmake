# Configures tests/cmake/layers once per shape: the chain configures, and each
# circle fails the configure step with the circle spelled out.
# cmake -DLUMARO_CMAKE_DIR=<cmake/> -DGENERATOR=<generator> -DWORK_DIR=<scratch> -P layers_test.cmake
cmake_minimum_required(VERSION 3.25)
set(cases
  "chain|"
  "circle|lumaro_a -> lumaro_b -> lumaro_d -> lumaro_a"
  "interface|lumaro_d -> lumaro_vocabulary -> lumaro_c -> lumaro_d")
set(failures 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 shape)
  list(GET fields 1 circle)
  file(REMOVE_RECURSE ${WORK_DIR}/${shape})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -G ${GENERATOR} -S ${CMAKE_CURRENT_LIST_DIR}/layers -B ${WORK_DIR}/${shape}
      -DLUMARO_CMAKE_DIR=${LUMARO_CMAKE_DIR} -DLAYERS_SHAPE=${shape}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(circle STREQUAL "")
    set(ok FALSE)
    if(result EQUAL 0)
      set(ok TRUE)
    endif()
  else()
    # The circle stands on a line of its own.
    string(FIND "${output}" "link in a circle:" said)
    string(FIND "${output}" " ${circle}\n" at)
    set(ok FALSE)
    if(NOT result EQUAL 0 AND said GREATER -1 AND at GREATER -1)
      set(ok TRUE)
    endif()
  endif()
  if(ok)
    message(STATUS "${shape}: as expected")
  else()
    math(EXPR failures "${failures} + 1")
    message(STATUS "${shape}: configure result ${result}, expected circle \"${circle}\"; output:\n${output}")
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} layer shapes did not configure as expected")
endif()
