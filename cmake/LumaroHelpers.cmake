# The one way to add program libraries, tests, fuzz targets and benchmarks.
include(CMakeParseArguments)

set(LUMARO_RIG_DIR ${CMAKE_SOURCE_DIR}/tests/rig)

# Rigs wrap a command: tests/rig/<name> [options] -- <command...>. Each RIGS entry
# is a rig name with its options ("netns --veth eth0=02:00:00:00:00:01");
# the first one named is outermost.
function(_lumaro_rig_prefix out)
  set(cmd)
  foreach(rig IN LISTS ARGN)
    separate_arguments(parts UNIX_COMMAND "${rig}")
    list(POP_FRONT parts name)
    list(APPEND cmd ${LUMARO_RIG_DIR}/${name} ${parts} --)
  endforeach()
  set(${out} ${cmd} PARENT_SCOPE)
endfunction()

# lumaro_add_test(NAME <name> [SOURCES ...] [LIBS ...] [COMMAND ...] [ARGS ...]
#                 LABELS <unit|integration|ui|e2e> [RIGS xvfb pulse netns ...]
#                 [ENV VAR=value ...] [PLAIN] [SLOW_UNWIND] [TIMEOUT s] [DEPENDS targets...])
# With SOURCES it builds a GoogleTest program: Qt tests get the shared main that
# creates a QGuiApplication; PLAIN tests (no Qt) get GoogleTest's own main.
# With COMMAND it runs that command (a peer script, say) instead.
# SLOW_UNWIND is for a test whose processes leave system-library leaks at exit
# that only whole stacks match to the suppressions: the fast unwinder stops in
# the first library built without frame pointers. It makes every allocation
# crawl. Libraries closed before exit stay mapped in every test (the preload
# below), so their leaks need no slow unwinder.
function(lumaro_add_test)
  cmake_parse_arguments(T "PLAIN;SLOW_UNWIND" "NAME;TIMEOUT" "SOURCES;LIBS;COMMAND;ARGS;LABELS;RIGS;ENV;DEPENDS" ${ARGN})
  if(NOT T_NAME OR NOT T_LABELS)
    message(FATAL_ERROR "lumaro_add_test needs NAME and LABELS")
  endif()
  if(T_SOURCES)
    add_executable(${T_NAME} ${T_SOURCES})
    if(T_PLAIN)
      target_link_libraries(${T_NAME} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads ${T_LIBS})
    else()
      target_link_libraries(${T_NAME} PRIVATE lumaro_test_main ${T_LIBS})
    endif()
    target_compile_definitions(${T_NAME} PRIVATE
      LUMARO_SOURCE_DIR="${CMAKE_SOURCE_DIR}" LUMARO_BINARY_DIR="${CMAKE_BINARY_DIR}")
    # Deferred to the end of the folder: what a PLAIN test links decides its
    # precompiled header, and the folder may link more after this call.
    if(T_PLAIN)
      cmake_language(EVAL CODE "cmake_language(DEFER CALL lumaro_use_pch [[${T_NAME}]] plain_test)")
    else()
      lumaro_use_pch(${T_NAME} test)
    endif()
    set(cmd $<TARGET_FILE:${T_NAME}>)
  elseif(T_COMMAND)
    set(cmd ${T_COMMAND})
  else()
    message(FATAL_ERROR "lumaro_add_test ${T_NAME}: SOURCES or COMMAND")
  endif()
  if(T_DEPENDS)
    add_dependencies(${T_NAME} ${T_DEPENDS})
  endif()
  _lumaro_rig_prefix(rigs ${T_RIGS})
  # Outermost: a second run only when LeakSanitizer's tracer itself crashed at
  # exit, in rigs of its own, as the first run may have changed the namespaces.
  # A test that listens for sound against real time runs ahead of the others
  # (LUMARO_STEADY_TESTS): in a room the receiver has its machine to itself.
  # Without the right to raise it, nice warns and runs the test as it is.
  set(ahead)
  if(T_NAME IN_LIST LUMARO_STEADY_TESTS)
    set(ahead /usr/bin/nice -n -5)
  endif()
  add_test(NAME ${T_NAME} COMMAND ${ahead} ${LUMARO_RIG_DIR}/lsan-retry -- ${rigs} ${cmd} ${T_ARGS})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(asan detect_leaks=1:abort_on_error=0)
  set(preload)
  if(TARGET lumaro_keep_mapped)
    # The preloaded library, which only defines dlclose, comes before ASan's runtime.
    string(APPEND asan :verify_asan_link_order=0)
    list(TRANSFORM T_ENV REPLACE "^ASAN_OPTIONS=(.*)$" "ASAN_OPTIONS=\\1:verify_asan_link_order=0")
    set(preload "LD_PRELOAD=$<TARGET_FILE:lumaro_keep_mapped>;")
    if(T_SOURCES)
      add_dependencies(${T_NAME} lumaro_keep_mapped)
    endif()
  endif()
  if(T_SLOW_UNWIND)
    string(APPEND asan :fast_unwind_on_malloc=0)
  endif()
  _lumaro_test_entry(LUMARO_TEST_COSTS ${T_NAME} cost)
  if(cost)
    set_tests_properties(${T_NAME} PROPERTIES COST ${cost})
  endif()
  _lumaro_test_load(${T_NAME} 0)
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "LUMARO_NO_DIALOG=1;${preload}ASAN_OPTIONS=${asan};LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/sanitizers/lsan.supp:print_suppressions=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1;TSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/sanitizers/tsan.supp;QTWEBENGINE_DISABLE_SANDBOX=1;${T_ENV}")
endfunction()

# A busy test's share of the processors, in quarters: its entry in
# LUMARO_TEST_LOADS, or the default (0: none). Only a run given a resource spec
# (scripts/test writes one) counts the shares; there ctest runs more tests than
# processors, as most tests mostly wait, and the busy ones share the processors
# out among themselves. The others hold no share, so a stream of them never
# keeps a busy one waiting for its quarters until the end of the run.
function(_lumaro_test_load name default)
  _lumaro_test_entry(LUMARO_TEST_LOADS ${name} quarters)
  if(NOT quarters)
    set(quarters ${default})
  endif()
  if(quarters GREATER 0)
    set_tests_properties(${name} PROPERTIES RESOURCE_GROUPS "cpus:${quarters}")
  endif()
endfunction()

# The number given to test <name> in a list of "<test>=<number>" entries, or empty.
function(_lumaro_test_entry table name out)
  set(${out} "" PARENT_SCOPE)
  foreach(entry IN LISTS ${table})
    if(entry MATCHES "^${name}=([0-9]+)$")
      set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

# lumaro_add_fuzz_target(NAME <name> SOURCES ... [LIBS ...] CORPUS <dir>)
# A unit test that replays the committed corpus through the entry point, so
# every build checks it; with LUMARO_FUZZ (the asan tree) also <name>_libfuzzer,
# the libFuzzer program, from the same objects. Only the entry's sources and
# the LIBS it names get the fuzzer's coverage instrumentation.
function(lumaro_add_fuzz_target)
  cmake_parse_arguments(F "" "NAME;CORPUS" "SOURCES;LIBS" ${ARGN})
  add_library(${F_NAME}_objects OBJECT ${F_SOURCES})
  target_include_directories(${F_NAME}_objects PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${F_NAME}_objects PRIVATE ${F_LIBS})
  # The programs link LIBS themselves: an object library's objects go only to
  # the targets that link it directly.
  add_executable(${F_NAME} ${CMAKE_SOURCE_DIR}/tests/fuzz/replay_main.cpp $<TARGET_OBJECTS:${F_NAME}_objects>)
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  add_test(NAME ${F_NAME} COMMAND ${F_NAME} ${F_CORPUS})
  set_tests_properties(${F_NAME} PROPERTIES LABELS unit TIMEOUT 300
    ENVIRONMENT "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  _lumaro_test_load(${F_NAME} 0)
  if(LUMARO_FUZZ)
    # Without libFuzzer linked, the sanitizer runtime's own hooks take the
    # instrumented calls, so the tests can link these objects too.
    target_compile_options(${F_NAME}_objects PRIVATE -fsanitize=fuzzer-no-link)
    foreach(lib IN LISTS F_LIBS)
      if(TARGET ${lib})
        get_target_property(imported ${lib} IMPORTED)
        if(NOT imported)
          target_compile_options(${lib} PRIVATE -fsanitize=fuzzer-no-link)
          set_target_properties(${lib} PROPERTIES LUMARO_FUZZ_COVERAGE ON)
        endif()
      endif()
    endforeach()
    add_executable(${F_NAME}_libfuzzer $<TARGET_OBJECTS:${F_NAME}_objects>)
    target_link_libraries(${F_NAME}_libfuzzer PRIVATE ${F_LIBS})
    set_target_properties(${F_NAME}_libfuzzer PROPERTIES LINKER_LANGUAGE CXX)
    target_link_options(${F_NAME}_libfuzzer PRIVATE -fsanitize=fuzzer)
    if(NOT TARGET fuzz_targets)
      add_custom_target(fuzz_targets)
    endif()
    add_dependencies(fuzz_targets ${F_NAME}_libfuzzer)
    set_property(GLOBAL APPEND PROPERTY LUMARO_FUZZ_LINES "${F_NAME}_libfuzzer|${F_CORPUS}")
  endif()
endfunction()

# lumaro_add_benchmark(NAME <name> SOURCES ... [LIBS ...]): built, run by hand;
# the target `benchmarks` builds them all (the bench preset's optimised tree).
function(lumaro_add_benchmark)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT LUMARO_BUILD_BENCH)
    return()
  endif()
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE benchmark::benchmark benchmark::benchmark_main ${B_LIBS})
  if(NOT TARGET benchmarks)
    add_custom_target(benchmarks)
  endif()
  add_dependencies(benchmarks ${B_NAME})
endfunction()

# Writes build/fuzz_targets.list: one "<program> <corpus dir>" line per target,
# which scripts/test reads to share its fuzzing budget.
function(lumaro_finish_fuzz)
  if(LUMARO_FUZZ AND NOT TARGET fuzz_targets)
    add_custom_target(fuzz_targets)
  endif()
  get_property(lines GLOBAL PROPERTY LUMARO_FUZZ_LINES)
  set(content "")
  foreach(line IN LISTS lines)
    string(REPLACE "|" ";" parts "${line}")
    list(GET parts 0 name)
    list(GET parts 1 corpus)
    string(APPEND content "$<TARGET_FILE:${name}> ${corpus}\n")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz_targets.list CONTENT "${content}")
endfunction()

# Adds every direct subfolder of the current folder that has a CMakeLists.txt
# (one folder per subsystem under tests/fuzz/ and bench/).
function(lumaro_add_subfolders)
  file(GLOB dirs LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(dir IN LISTS dirs)
    if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()
