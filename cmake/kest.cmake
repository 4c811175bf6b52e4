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

# kest_add_gtest(NAME n LABELS unit [e2e ...] SOURCES ... LIBS ... [DEPENDS targets] [WHOLE] [TIMEOUT s])
# One GoogleTest executable. Each TEST becomes its own CTest test unless WHOLE is given (then the binary runs as one
# test, for suites that share an expensive fixture such as a daemon).
function(kest_add_gtest)
  cmake_parse_arguments(T "WHOLE" "NAME;TIMEOUT" "LABELS;SOURCES;LIBS;DEPENDS;ENVIRONMENT" ${ARGN})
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
  if(T_DEPENDS)
    add_dependencies(${T_NAME} ${T_DEPENDS})
  endif()
  set(env KEST_SOURCE_DIR=${CMAKE_SOURCE_DIR} KEST_BINARY_DIR=${CMAKE_BINARY_DIR} ${T_ENVIRONMENT})
  if(T_WHOLE)
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${env}")
  else()
    # Each list (several labels, several environment variables) passes through three rounds of list splitting on its
    # way to the discovered tests' set_tests_properties; escape its separators for all three, or only its first
    # element survives.
    set(sep [[\\\\\\\;]])
    string(REPLACE ";" "${sep}" labels "${T_LABELS}")
    string(REPLACE ";" "${sep}" env "${env}")
    gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST
      PROPERTIES LABELS "${labels}" TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${env}")
  endif()
  set_property(GLOBAL APPEND PROPERTY KEST_LABEL_TARGETS ${T_NAME})
endfunction()

# kest_add_fuzz(NAME n SOURCES ... LIBS ... [RUNS n] [CORPUS dir])
# SOURCES define LLVMFuzzerTestOneInput. With KEST_FUZZ and clang the target is a libFuzzer binary; otherwise it is
# linked with a small deterministic driver that replays the corpus and a fixed number of mutations of it.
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

# A target that builds just the test executables of this build's label (used by the sanitizer and fuzz builds).
function(kest_finish_label_target)
  get_property(targets GLOBAL PROPERTY KEST_LABEL_TARGETS)
  add_custom_target(kest_label_tests)
  if(targets)
    add_dependencies(kest_label_tests ${targets})
  endif()
endfunction()
