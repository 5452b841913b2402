# Helpers every subsystem folder uses.
#
#   vantrel_module(<name> [DEPS <targets>...])
#
# makes one library of every .cpp under the folder (recursively) except
# *_test.cpp and main.cpp (a program's entry, built with vantrel_program), and one test program <name>_tests of every *_test.cpp, whose
# tests carry the label <name> (`ctest -L <name>`). The project root is the
# include root: `#include "sorvane-common/json.h"`.

set(VANTREL_WARNINGS -Wall -Wextra -Werror)

# Test programs (every target named *_tests or *_corpus) carry line tables
# only in the optimised build: a failing test's backtrace still names files
# and lines, and their compile and link steps cost a third less than with
# full debug information, which made test files the larger half of a build.
# The libraries and the programs keep full debug information. Called once,
# at the end of the top-level CMakeLists.txt, so that it reaches test
# programs of every folder however they were made.
function(vantrel_test_debug_level)
  set(folders ${PROJECT_SOURCE_DIR})
  while(folders)
    list(POP_FRONT folders folder)
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${subfolders})
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      if(target MATCHES "_(tests|corpus)$")
        set_property(TARGET ${target} APPEND PROPERTY COMPILE_OPTIONS $<$<CONFIG:RelWithDebInfo>:-g1>)
      endif()
    endforeach()
  endwhile()
endfunction()

# A definition that names a path of this build (a program a test starts, a
# resource folder) goes only on the sources that read it:
#
#   vantrel_source_definitions(<target> SOURCES <files>... DEFINITIONS <NAME=value>...)
#
# The target's other sources then compile alike in every checkout, so the
# compiler cache serves them from another checkout's build, and a changed
# path recompiles only the sources that read it. Relative file names are
# taken from the folder that made <target>.
function(vantrel_source_definitions target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEFINITIONS" ${ARGN})
  get_target_property(folder ${target} SOURCE_DIR)
  set(files "")
  foreach(file IN LISTS ARG_SOURCES)
    cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY ${folder})
    list(APPEND files ${file})
  endforeach()
  set_property(SOURCE ${files} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_DEFINITIONS ${ARG_DEFINITIONS})
endfunction()

function(vantrel_warnings target)
  target_compile_options(${target} PRIVATE ${VANTREL_WARNINGS})
endfunction()

function(vantrel_module name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE all_sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  set(lib_sources ${all_sources})
  list(FILTER lib_sources EXCLUDE REGEX "(_test|/main)\\.cpp$")
  set(test_sources ${all_sources})
  list(FILTER test_sources INCLUDE REGEX "_test\\.cpp$")

  if(lib_sources)
    add_library(${name} STATIC ${lib_sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    vantrel_warnings(${name})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()

  if(test_sources)
    add_executable(${name}_tests ${test_sources})
    target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_DEPS} GTest::gmock GTest::gtest_main)
    vantrel_warnings(${name}_tests)
    gtest_discover_tests(${name}_tests
      WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
      PROPERTIES LABELS ${name}
      DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# A program of ours: vantrel_program(<name> SOURCES ... DEPS ...)
function(vantrel_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  vantrel_warnings(${name})
endfunction()
