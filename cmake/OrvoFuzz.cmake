# libFuzzer targets: each module's fuzz/*.cpp file becomes one fuzzer,
# <module>_fuzz_<file>. libFuzzer needs clang while the main build may use
# another compiler, so the fuzzers come from an inner build of this same tree
# made with clang (ORVO_FUZZ_BUILD), which builds nothing but them. The outer
# build registers one CTest test per fuzzer that runs it for a fixed number of
# inputs (label "fuzz"), starting from the files of fuzz/seeds/<file>/ when
# that folder exists. Everything here is skipped when clang or its fuzzer
# runtime is missing, or with -DORVO_FUZZ=OFF.

option(ORVO_FUZZ_BUILD "Internal: this tree is the clang build of the fuzzers" OFF)
set(ORVO_FUZZ_RUNS 20000 CACHE STRING "Inputs per fuzzer in the test suite's smoke run")

if(ORVO_FUZZ_BUILD)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
else()
  find_program(ORVO_CLANG_CXX NAMES clang++ clang++-14)
  find_program(ORVO_CLANG_C NAMES clang clang-14)
  set(_fuzz_ok OFF)
  if(ORVO_CLANG_CXX AND ORVO_CLANG_C AND ORVO_BUILD_TESTS)
    # Clang without its fuzzer runtime can't link a fuzzer: try one.
    set(_probe ${CMAKE_BINARY_DIR}/CMakeFiles/fuzz-probe)
    file(WRITE ${_probe}.cpp
         "#include <cstddef>\n#include <cstdint>\nextern \"C\" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }\n")
    execute_process(COMMAND ${ORVO_CLANG_CXX} -fsanitize=fuzzer ${_probe}.cpp -o ${_probe}
                    RESULT_VARIABLE _rc OUTPUT_QUIET ERROR_QUIET)
    if(_rc EQUAL 0)
      set(_fuzz_ok ON)
    endif()
  endif()
  option(ORVO_FUZZ "Build the libFuzzer targets with clang and smoke-run them in the tests" ${_fuzz_ok})
  if(ORVO_FUZZ AND NOT _fuzz_ok)
    message(WARNING "ORVO_FUZZ needs clang with its fuzzer runtime and the tests; fuzzers skipped")
    set(ORVO_FUZZ OFF)
  endif()

  if(ORVO_FUZZ)
    include(ExternalProject)
    set(ORVO_FUZZ_BINARY_DIR ${CMAKE_BINARY_DIR}/fuzz)
    set(_jobs 2)
    if(DEFINED ENV{JOBS})
      set(_jobs $ENV{JOBS})
    endif()
    ExternalProject_Add(orvo_fuzzers
      SOURCE_DIR ${CMAKE_SOURCE_DIR}
      BINARY_DIR ${ORVO_FUZZ_BINARY_DIR}
      CMAKE_ARGS -DORVO_FUZZ_BUILD=ON -DORVO_BUILD_TESTS=OFF -DORVO_BUILD_BENCH=OFF
                 -DCMAKE_BUILD_TYPE=Debug
                 -DCMAKE_C_COMPILER=${ORVO_CLANG_C} -DCMAKE_CXX_COMPILER=${ORVO_CLANG_CXX}
      CMAKE_CACHE_ARGS "-DCMAKE_CXX_FLAGS_DEBUG:STRING=-O1 -g" "-DCMAKE_C_FLAGS_DEBUG:STRING=-O1 -g"
      BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target orvo_fuzz_all -j ${_jobs}
      INSTALL_COMMAND ""
      BUILD_ALWAYS ON)
  endif()
endif()

# Called by orvo_module for the module in the current source folder; the
# smoke run takes ORVO_FUZZ_RUNS inputs unless the module gives a count.
function(orvo_module_fuzzers NAME)
  set(_runs ${ORVO_FUZZ_RUNS})
  if(ARGC GREATER 1)
    set(_runs ${ARGV1})
  endif()
  file(GLOB _fuzz CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*.cpp)
  foreach(_file ${_fuzz})
    get_filename_component(_stem ${_file} NAME_WE)
    set(_target ${NAME}_fuzz_${_stem})
    if(ORVO_FUZZ_BUILD)
      add_executable(${_target} ${_file})
      target_link_libraries(${_target} PRIVATE ${NAME} -fsanitize=fuzzer)
      set_property(GLOBAL APPEND PROPERTY ORVO_FUZZ_TARGETS ${_target})
    elseif(ORVO_FUZZ)
      file(RELATIVE_PATH _rel ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR})
      # Files in fuzz/seeds/<file>/ start the fuzzer's corpus.
      set(_seeds)
      file(GLOB _seed_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/seeds/${_stem}/*)
      if(_seed_files)
        list(JOIN _seed_files "," _joined)
        set(_seeds -seed_inputs=${_joined})
      endif()
      add_test(NAME ${_target}
               COMMAND ${ORVO_FUZZ_BINARY_DIR}/${_rel}/${_target}
                       -runs=${_runs} -seed=1 -max_len=4096 -timeout=10 -max_total_time=240 ${_seeds})
      set_tests_properties(${_target} PROPERTIES TIMEOUT 300 LABELS fuzz)
    endif()
  endforeach()
endfunction()

# In the inner build: one target that builds every fuzzer.
function(orvo_fuzz_all_target)
  if(ORVO_FUZZ_BUILD)
    get_property(_targets GLOBAL PROPERTY ORVO_FUZZ_TARGETS)
    add_custom_target(orvo_fuzz_all)
    if(_targets)
      add_dependencies(orvo_fuzz_all ${_targets})
    endif()
  endif()
endfunction()
