# One helper per kind of target.
#
#   qelv_add_library(Name [MODULE] SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...] [INCLUDE dir])
#     A shared library lib<Name>.so (or a dlopen-only module) with hidden visibility. The macro
#     <NAME>_LIBRARY is defined while building it, for the export macro of its global header.
#
#   qelv_add_test(name LABELS ... SOURCES ... LIBS ... [ENV ...])
#     A GoogleTest program registered with CTest; widget tests run on the offscreen platform.
#
#   qelv_add_bench(name SOURCES ... LIBS ...)
#     A Google Benchmark program (not run by CTest).

function(qelv_add_library name)
  cmake_parse_arguments(ARG "MODULE;STATIC" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS;INCLUDE" ${ARGN})
  if(ARG_MODULE)
    add_library(${name} MODULE ${ARG_SOURCES})
  elseif(ARG_STATIC)
    add_library(${name} STATIC ${ARG_SOURCES})
  else()
    add_library(${name} SHARED ${ARG_SOURCES})
  endif()
  string(TOUPPER ${name} upper)
  target_compile_definitions(${name} PRIVATE ${upper}_LIBRARY)
  set_target_properties(${name} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    AUTOMOC ON)
  if(ARG_INCLUDE)
    target_include_directories(${name} PUBLIC ${ARG_INCLUDE})
  endif()
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
endfunction()

function(qelv_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON
                        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set_target_properties(${name} PROPERTIES BUILD_RPATH "${QELV_BIN_DIR}")
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  set_tests_properties(${name} PROPERTIES
    LABELS "${ARG_LABELS}"
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QELV_SOURCE_DIR=${CMAKE_SOURCE_DIR};QELV_BINARY_DIR=${CMAKE_BINARY_DIR};QELV_BIN_DIR=${QELV_BIN_DIR};${ARG_ENV}"
    TIMEOUT 600)
endfunction()

function(qelv_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT benchmark_FOUND)
    message(WARNING "Google Benchmark not found: ${name} is not built")
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench
                        BUILD_RPATH "${QELV_BIN_DIR}")
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
endfunction()

# qelv_add_fuzz(name SOURCES ... LIBS ... CORPUS dir)
#   A fuzz target: SOURCES define LLVMFuzzerTestOneInput. In the normal build it is linked with a
#   replay driver and registered with CTest over its corpus (label "fuzz"); with -DQELV_FUZZ=ON
#   under Clang it is a libFuzzer program, which tools/fuzz.sh runs over a copy of the corpus.
function(qelv_add_fuzz name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(QELV_FUZZ)
    add_executable(${name} ${ARG_SOURCES})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    add_executable(${name} ${ARG_SOURCES} ${CMAKE_SOURCE_DIR}/tests/support/fuzz/replay_main.cpp)
    add_test(NAME ${name} COMMAND ${name} ${ARG_CORPUS})
    set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 600
                         ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz
                        BUILD_RPATH "${QELV_BIN_DIR}")
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  set_property(GLOBAL APPEND PROPERTY QELV_FUZZ_TARGETS "${name}=${ARG_CORPUS}")
endfunction()
