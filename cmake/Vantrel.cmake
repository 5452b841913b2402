# Helpers every subsystem folder uses.
#
#   vantrel_module(<name> [DEPS <targets>...] [TEST_DEPS <targets>...]
#                  [PAGE_TESTS <files>...])
#
# makes one library of every .cpp under the folder (recursively) except
# *_test.cpp and main.cpp (a program's entry, built with vantrel_program), and one test program <name>_tests of every *_test.cpp, whose
# tests carry the label <name> (`ctest -L <name>`). The project root is the
# include root: `#include "sorvane-common/json.h"`.
#
# PAGE_TESTS names the test files that show a page or drive the web view
# (the GTK shell, the web view's plug-ins): they make a second test program,
# <name>_page_tests, with the same label. ctest starts a test program once
# for every test, and a program that loads the web engine pays for its 170
# shared libraries at each start (a quarter to half a processor-second), so
# the folder's other tests run in a program that does not load it
# (scripts/check-web-engine-links).

set(VANTREL_WARNINGS -Wall -Wextra -Werror)

# Test programs (every target named *_tests or *_corpus) are optimised only
# as far as -Og goes in the optimised build: a group of test files compiles
# in about 35% less time than at -O2, and the suite runs as fast, since the
# code under test is the libraries', built at -O2. The end-to-end programs
# (tests/e2e) stay at -O2: they are a small part of the build, and their
# waits were tuned at -O2. Like every target of that build they carry line
# tables only (the top-level CMakeLists.txt).
#
# Called once, at the end of the top-level CMakeLists.txt, so that it reaches
# the targets of every folder however they were made, and sees the
# definitions that vantrel_source_definitions gave single sources: the test
# programs get the options above, and their sources and those of every
# library of ours (the subsystems' static libraries, the companions' cores,
# the loadable document readers) compile in groups (vantrel_group_sources).
function(vantrel_finish_targets)
  set(folders ${PROJECT_SOURCE_DIR})
  while(folders)
    list(POP_FRONT folders folder)
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${subfolders})
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(target MATCHES "_(tests|corpus)$")
        if(NOT folder MATCHES "/tests/e2e$")
          set_property(TARGET ${target} APPEND PROPERTY COMPILE_OPTIONS $<$<CONFIG:RelWithDebInfo>:-Og>)
        endif()
        vantrel_group_sources(${target})
      elseif(type MATCHES "^(STATIC|SHARED|MODULE|OBJECT)_LIBRARY$" AND NOT target STREQUAL "platform")
        # The platform library's sources compile one by one: a program takes
        # from a static library whole members, and a member that groups the
        # web shell with, say, the system opener would bring WebKit's 170
        # shared libraries into every companion and test program that only
        # opens a file. Its sources call each other too widely for groups of
        # sources that reach the same system libraries to help: a companion
        # that needs the paths still drew in, member by member, the shell.
        vantrel_group_sources(${target})
      endif()
    endforeach()
  endwhile()
endfunction()

# Compiles a target's sources in groups of up to VANTREL_GROUP_SIZE, one
# translation unit a group. The files of one target each read the same large
# headers (the standard library, JSON, GTK, the engine, GoogleTest for tests)
# and instantiate the same templates (JSON, GoogleTest's matchers and
# printers): a group reads and instantiates them once. Grouping the
# libraries' sources as well as the tests' in eights took a cold build from
# 168 to 97 minutes of compile and link steps; groups of sixteen cost about
# 30% less again (the items folder's 27 test files: 125-145 processor-seconds
# in four groups, 87-93 in two; its 30 library files: 85 in four, 53-61 in
# two), for about 10% more memory per compile (1.6 GB at most).
# A group file includes its sources by their path from the project root (the
# include root), so it reads alike in every checkout and the compiler cache
# serves it from another checkout's build. A source with definitions of its
# own (vantrel_source_definitions) compiles alone, as do generated ones.
# Sources of one group share one scope: two files of a target may not both
# define a helper of one name in an unnamed namespace or as static, and a
# file-local helper must not share a name with a function a later file of
# the target calls unqualified, which it would silently take over; the test
# file_locals (scripts/check-file-locals) lists both for the libraries.
# VANTREL_GROUP_SOURCES=OFF compiles every source alone, which also checks
# that each file includes what it uses.
option(VANTREL_GROUP_SOURCES "Compile the sources of libraries and test programs in groups, one translation unit a group" ON)
set(VANTREL_GROUP_SIZE 16)
function(vantrel_group_sources target)
  if(NOT VANTREL_GROUP_SOURCES)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(folder ${target} SOURCE_DIR)
  get_target_property(binary_folder ${target} BINARY_DIR)
  set(kept "")
  set(grouped "")
  set(grouped_last "")
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${folder} OUTPUT_VARIABLE file)
    get_source_file_property(definitions ${file} TARGET_DIRECTORY ${target} COMPILE_DEFINITIONS)
    cmake_path(IS_PREFIX PROJECT_BINARY_DIR ${file} generated)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${file} ours)
    if(NOT file MATCHES "\\.cpp$" OR definitions OR generated OR NOT ours)
      list(APPEND kept ${source})
    else()
      # X11's headers define words such as None, Status and Success as
      # macros; sources that include them go last, so that no source after
      # them in a group reads those macros.
      file(STRINGS ${file} x11_includes REGEX "^#include [<\"](X11/|gdk/gdkx|platform/x11_|tests/e2e/x_windows)")
      cmake_path(RELATIVE_PATH file BASE_DIRECTORY ${PROJECT_SOURCE_DIR})
      if(x11_includes)
        list(APPEND grouped_last ${file})
      else()
        list(APPEND grouped ${file})
      endif()
    endif()
  endforeach()
  list(APPEND grouped ${grouped_last})
  list(LENGTH grouped count)
  if(count LESS 2)
    return()
  endif()
  set(index 0)
  while(grouped)
    set(text "// Made by the build: sources of ${target} compiled as one.\n")
    foreach(n RANGE 1 ${VANTREL_GROUP_SIZE})
      if(NOT grouped)
        break()
      endif()
      list(POP_FRONT grouped file)
      string(APPEND text "#include \"${file}\"\n")
    endforeach()
    set(group_file ${binary_folder}/${target}_group_${index}.cpp)
    # Rewritten only when its text changes, so a new configure run does not
    # recompile every group.
    file(CONFIGURE OUTPUT ${group_file} CONTENT "${text}" @ONLY)
    # g++ takes an included source for a header, and warns when a class
    # defined there has a member of a type from the unnamed namespace, as
    # a header's class would be defined alike in many files; a source's
    # class is defined in this one group only. (clang has no such warning,
    # and refuses to be told of one it does not know.)
    set_property(SOURCE ${group_file} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS
                 $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    list(APPEND kept ${group_file})
    math(EXPR index "${index} + 1")
  endwhile()
  set_property(TARGET ${target} PROPERTY SOURCES ${kept})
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
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS;PAGE_TESTS" ${ARGN})
  file(GLOB_RECURSE all_sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  set(lib_sources ${all_sources})
  list(FILTER lib_sources EXCLUDE REGEX "(_test|/main)\\.cpp$")
  # A folder "loadable/" holds the sources of a library the program opens at
  # run time; the folder's CMakeLists.txt builds it.
  list(FILTER lib_sources EXCLUDE REGEX "/loadable/")
  set(test_sources ${all_sources})
  list(FILTER test_sources INCLUDE REGEX "_test\\.cpp$")
  set(page_test_sources "")
  foreach(file IN LISTS ARG_PAGE_TESTS)
    cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    if(NOT file IN_LIST test_sources)
      message(FATAL_ERROR "${name}: PAGE_TESTS names ${file}, which is no test file of the folder")
    endif()
    list(APPEND page_test_sources ${file})
  endforeach()
  if(page_test_sources)
    list(REMOVE_ITEM test_sources ${page_test_sources})
  endif()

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
    vantrel_test_program(${name}_tests ${name} SOURCES ${test_sources} DEPS ${name} ${ARG_TEST_DEPS})
  endif()
  if(page_test_sources)
    vantrel_test_program(${name}_page_tests ${name} SOURCES ${page_test_sources} DEPS ${name} ${ARG_TEST_DEPS})
  endif()
endfunction()

# A GoogleTest program whose tests carry the label <label>.
function(vantrel_test_program target label)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  vantrel_warnings(${target})
  gtest_discover_tests(${target}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    PROPERTIES LABELS ${label}
    DISCOVERY_TIMEOUT 60)
  # The programs of each label, for targets that build only some labels'
  # tests (tsan_tests in the top-level CMakeLists.txt).
  set_property(GLOBAL APPEND PROPERTY VANTREL_TEST_PROGRAMS_${label} ${target})
endfunction()

# The rough run time in seconds of the suite's long tests, so that ctest
# starts them first:
#
#   vantrel_test_costs(<test> <seconds> [<test> <seconds>]...)
#
# ctest starts tests in the order of their cost, which it takes from the
# cost data of the build folder's last run; a fresh build has none and
# starts them in the order they were defined, the end-to-end tests and the
# crash loop last, where one long test ran on while the other cores had
# nothing left to run. Tests found by gtest_discover_tests exist only when
# ctest reads the folder's test files, so the costs go in a file ctest reads
# after those (called after the tests' programs are defined).
function(vantrel_test_costs)
  set(text "")
  set(pairs ${ARGN})
  while(pairs)
    list(POP_FRONT pairs test seconds)
    string(APPEND text "set_tests_properties([=[${test}]=] PROPERTIES COST ${seconds})\n")
  endwhile()
  set(costs_file ${CMAKE_CURRENT_BINARY_DIR}/test_costs.cmake)
  get_property(included DIRECTORY PROPERTY TEST_INCLUDE_FILES)
  if(costs_file IN_LIST included)
    message(FATAL_ERROR "vantrel_test_costs: one call a folder")
  endif()
  file(CONFIGURE OUTPUT ${costs_file} CONTENT "${text}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${costs_file})
endfunction()

# A program of ours: vantrel_program(<name> SOURCES ... DEPS ...)
function(vantrel_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  vantrel_warnings(${name})
endfunction()
