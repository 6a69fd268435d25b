# Test executables are Windows console programs run under Wine. Each one is a
# single ctest entry: every entry costs a Wine start.

set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# GoogleTest itself carries no debug information either, as the tests' own
# sources (gtest-all alone took some 30 CPU seconds with it).
foreach(t gtest gtest_main gmock)
  if(TARGET ${t})
    target_compile_options(${t} PRIVATE -w -g0)
  endif()
endforeach()

set(QUAVELLE_WINE_RUN "${CMAKE_SOURCE_DIR}/tests/run-under-wine.sh")
# All test executables land in one folder so tests can find their helpers
# (fake DLLs, the control program) next to themselves.
set(QUAVELLE_TEST_BIN "${CMAKE_BINARY_DIR}/tests/bin")

# The tests' own sources are compiled without debug information (see
# tests/support/CMakeLists.txt); the program's libraries they link keep it.
function(quavelle_test_compile_options target)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-g0>)
endfunction()

# quavelle_add_test(name SOURCES a.cpp ... [LIBS lib ...] [TIMEOUT s]
#                   [RESOURCE_LOCK name ...])
# Tests that use something the whole Wine prefix shares name it in
# RESOURCE_LOCK so that ctest never runs two of them at once. "player": the
# tests that start the player or speak through the screen-reader engines, and
# those that register fake screen readers the engines would find.
# "player_b": the same, in the second Wine session that scripts/test.sh runs
# beside the first (QUAVELLE_WINE_SESSION=b), so that the two halves of the
# end-to-end tests run at the same time.
function(quavelle_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;RESOURCE_LOCK" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} test_support gmock gtest_main)
  quavelle_test_compile_options(${name})
  target_precompile_headers(${name} REUSE_FROM test_support)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${QUAVELLE_TEST_BIN}")
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  add_test(NAME ${name} COMMAND ${QUAVELLE_WINE_RUN} $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QUAVELLE_BUILD_DIR=${CMAKE_BINARY_DIR};QUAVELLE_SOURCE_DIR=${CMAKE_SOURCE_DIR};QUAVELLE_WINEPREFIX_DEFAULT=${CMAKE_BINARY_DIR}/wineprefix")
  if(T_RESOURCE_LOCK)
    # The tests of one lock run one after another: those chains are the
    # run's longest path, so ctest starts them first (higher cost first) and
    # the others fill the cores beside them, instead of a long end-to-end
    # test starting last on a machine of few cores.
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${T_RESOURCE_LOCK}" COST 1000)
  endif()
  if("player_b" IN_LIST T_RESOURCE_LOCK)
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "QUAVELLE_WINE_SESSION=b")
  endif()
endfunction()

# A helper program or DLL used by tests (fakes, the control program), placed
# next to the test executables.
function(quavelle_test_helper name)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${QUAVELLE_TEST_BIN}"
    LIBRARY_OUTPUT_DIRECTORY "${QUAVELLE_TEST_BIN}" PREFIX "")
endfunction()
