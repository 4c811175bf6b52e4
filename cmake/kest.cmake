# Build helpers shared by every module.

# Adds every immediate sub-folder of DIR that has a CMakeLists.txt.
function(kest_add_subdirs dir)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/${dir}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# True in OUT when a test with LABELS belongs to this build (KEST_ONLY_LABEL narrows it).
function(kest_label_wanted out labels)
  if(KEST_ONLY_LABEL STREQUAL "")
    set(${out} TRUE PARENT_SCOPE)
  elseif(KEST_ONLY_LABEL IN_LIST labels)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# The flags of a test's own sources (see kest_add_gtest).
set(KEST_TEST_FLAGS -O0)

# The precompiled header that every test executable reuses: GoogleTest, GoogleMock and the standard headers most
# tests include. Made once, on first use, by a program that is never run, so that it compiles exactly like a test
# (an executable's code model and the tests' flags).
function(kest_test_pch)
  if(TARGET kest_test_pch)
    return()
  endif()
  set(source ${CMAKE_BINARY_DIR}/kest_test_pch.cc)
  file(WRITE ${source} "// Compiles the tests' precompiled header.\n")
  add_executable(kest_test_pch ${source})
  target_link_libraries(kest_test_pch PRIVATE GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_options(kest_test_pch PRIVATE ${KEST_TEST_FLAGS})
  target_precompile_headers(kest_test_pch PRIVATE
    <gtest/gtest.h> <gmock/gmock.h>
    <algorithm> <atomic> <chrono> <cstdint> <cstring> <filesystem> <fstream> <functional> <map> <memory> <mutex>
    <optional> <set> <span> <sstream> <string> <thread> <vector>)
endfunction()

# kest_add_gtest(NAME n LABELS unit [e2e ...] SOURCES ... LIBS ... [DEPENDS targets] [WHOLE] [TIMEOUT s] [LOCK r])
# One GoogleTest executable. Each TEST becomes its own CTest test unless WHOLE is given (then the binary runs as one
# test, for suites that share an expensive fixture such as a daemon). LOCK names a resource (CTest RESOURCE_LOCK)
# that no two tests holding it use at once.
function(kest_add_gtest)
  cmake_parse_arguments(T "WHOLE" "NAME;TIMEOUT;LOCK" "LABELS;SOURCES;LIBS;DEPENDS;ENVIRONMENT" ${ARGN})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  kest_label_wanted(wanted "${T_LABELS}")
  if(NOT wanted)
    return()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  # A test's own sources are built without optimisation and on one precompiled GoogleTest header: at -O2 and with the
  # framework's headers parsed anew, the test bodies cost more than half of every build's compile time. The code under
  # test keeps its build's flags, as it lives in the libraries.
  kest_test_pch()
  target_compile_options(${T_NAME} PRIVATE ${KEST_TEST_FLAGS})
  target_precompile_headers(${T_NAME} REUSE_FROM kest_test_pch)
  if(T_DEPENDS)
    add_dependencies(${T_NAME} ${T_DEPENDS})
  endif()
  set(env KEST_SOURCE_DIR=${CMAKE_SOURCE_DIR} KEST_BINARY_DIR=${CMAKE_BINARY_DIR} ${T_ENVIRONMENT})
  set(lock)
  if(T_LOCK)
    set(lock RESOURCE_LOCK ${T_LOCK})
  endif()
  if(T_WHOLE)
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${env}" ${lock})
  else()
    # Each list (several labels, several environment variables) passes through three rounds of list splitting on its
    # way to the discovered tests' set_tests_properties; escape its separators for all three, or only its first
    # element survives.
    set(sep [[\\\\\\\;]])
    string(REPLACE ";" "${sep}" labels "${T_LABELS}")
    string(REPLACE ";" "${sep}" env "${env}")
    gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST
      PROPERTIES LABELS "${labels}" TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${env}" ${lock})
  endif()
  set_property(GLOBAL APPEND PROPERTY KEST_LABEL_TARGETS ${T_NAME})
endfunction()

# Gives every library of this project that `target` links, directly or through another library, libFuzzer's coverage
# instrumentation: without it the fuzzer sees only the harness's own edges and cannot steer into the code under test.
function(kest_fuzz_instrument_libraries target)
  get_target_property(libs ${target} LINK_LIBRARIES)
  if(NOT libs)
    return()
  endif()
  foreach(lib IN LISTS libs)
    if(NOT TARGET ${lib})
      continue()
    endif()
    get_target_property(aliased ${lib} ALIASED_TARGET)
    if(aliased)
      set(lib ${aliased})
    endif()
    get_target_property(imported ${lib} IMPORTED)
    get_target_property(type ${lib} TYPE)
    get_target_property(done ${lib} KEST_FUZZ_INSTRUMENTED)
    if(imported OR done OR NOT type MATCHES "^(STATIC|OBJECT|SHARED|MODULE)_LIBRARY$")
      continue()
    endif()
    set_target_properties(${lib} PROPERTIES KEST_FUZZ_INSTRUMENTED TRUE)
    target_compile_options(${lib} PRIVATE -fsanitize=fuzzer-no-link)
    kest_fuzz_instrument_libraries(${lib})
  endforeach()
endfunction()

# kest_add_fuzz(NAME n SOURCES ... LIBS ... [RUNS n] [CORPUS dir])
# SOURCES define LLVMFuzzerTestOneInput. With KEST_FUZZ and clang the target is a libFuzzer binary, the project's
# libraries under it instrumented for coverage too; otherwise it is linked with a small deterministic driver that
# replays the corpus and a fixed number of mutations of it.
function(kest_add_fuzz)
  cmake_parse_arguments(F "" "NAME;RUNS;CORPUS" "SOURCES;LIBS" ${ARGN})
  kest_label_wanted(wanted "fuzz")
  if(NOT wanted)
    return()
  endif()
  if(NOT F_RUNS)
    set(F_RUNS 20000)
  endif()
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  set(args)
  if(KEST_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    kest_fuzz_instrument_libraries(${F_NAME})
    set(args -runs=${F_RUNS} -seed=1 -max_len=65536)
  else()
    target_sources(${F_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/fuzz_driver.cc)
    set(args --runs=${F_RUNS})
  endif()
  if(F_CORPUS)
    # libFuzzer writes new inputs into the first corpus folder; give it a scratch copy.
    set(scratch ${CMAKE_CURRENT_BINARY_DIR}/${F_NAME}_corpus)
    add_test(NAME ${F_NAME}
      COMMAND ${CMAKE_COMMAND} -E env sh -c "rm -rf '${scratch}' && cp -r '${F_CORPUS}' '${scratch}' && exec \"$0\" \"$@\" '${scratch}'"
              $<TARGET_FILE:${F_NAME}> ${args})
  else()
    add_test(NAME ${F_NAME} COMMAND ${F_NAME} ${args})
  endif()
  set_tests_properties(${F_NAME} PROPERTIES LABELS fuzz TIMEOUT 600)
  set_property(GLOBAL APPEND PROPERTY KEST_LABEL_TARGETS ${F_NAME})
endfunction()

# kest_add_bench(NAME n SOURCES ... LIBS ...): an executable that scripts/bench runs.
function(kest_add_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} Threads::Threads)
  set_target_properties(${B_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/benchbin)
endfunction()

# kest_bench_record_calls(target): the console's calls of the local server reach the benchmark's recorder first
# (bench/support/recorded_calls.h), without a hook in the console.
function(kest_bench_record_calls target)
  target_link_options(${target} PRIVATE
    "LINKER:--wrap=_ZN4kest7console11DriverLayer8exec_cmdERKNS_9KestRCallERjSt4spanIhLm18446744073709551615EE")
endfunction()

# A target that builds just the test executables of this build's label (used by the sanitizer and fuzz builds).
function(kest_finish_label_target)
  get_property(targets GLOBAL PROPERTY KEST_LABEL_TARGETS)
  add_custom_target(kest_label_tests)
  if(targets)
    add_dependencies(kest_label_tests ${targets})
  endif()
endfunction()
