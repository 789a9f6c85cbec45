# Fuzz targets: each module's fuzz/*.cpp file is one target,
# <module>_fuzz_<file>, defining LLVMFuzzerTestOneInput (and, if it needs
# one, LLVMFuzzerInitialize).
#
# In the test build a target links with the replay main of
# Orvo/Tools/fuzzreplay instead of a fuzzing engine, so it is built by the
# tree's own compiler with the tree's sanitizers, from the module's objects.
# The smoke run of each target (label "fuzz") replays the inputs that failed
# before (those a smoke run wrote to fuzz-crashes/<target>/ in the module's
# build folder, and those the coverage-led fuzzing wrote to
# ORVO_FUZZ_CRASHES/<target>/) and the files of fuzz/seeds/<file>/, when
# that folder exists, then runs a fixed number of inputs made from them by a
# seeded mutator: the same inputs on every machine. The made inputs are
# shared among ORVO_FUZZ_SEEDS tests, one for each of the mutator's seeds
# (<target>, <target>-seed2, ...), which CTest runs in parallel; the first
# also replays. -DORVO_FUZZ=OFF leaves the targets and their tests out.
#
# Coverage-led fuzzing needs libFuzzer, which comes with clang: scripts/fuzz
# builds a tree of its own with clang (ORVO_FUZZ_BUILD), which builds nothing
# but the targets, each linked with -fsanitize=fuzzer.

option(ORVO_FUZZ_BUILD "Internal: this tree builds the fuzz targets with libFuzzer (clang)" OFF)
option(ORVO_FUZZ "Build the fuzz targets with the replay main and run their smoke tests" ON)
set(ORVO_FUZZ_RUNS 2000 CACHE STRING "Made inputs per fuzz target in the tests' smoke run, unless its module gives a count")
set(ORVO_FUZZ_SEEDS 2 CACHE STRING "Seeds of the mutator per fuzz target in the tests' smoke run, a test each")
set(ORVO_FUZZ_CRASHES ${PROJECT_SOURCE_DIR}/build/fuzz/crashes CACHE PATH
    "Where the coverage-led fuzzing (scripts/fuzz) keeps a folder of failing inputs per target")

if(ORVO_FUZZ_BUILD)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Called by orvo_module for the module in the current source folder. RUNS is
# a list of counts: a plain number for every target of the module, or
# <file>=<n> for one target (its inputs' cost decides).
function(orvo_module_fuzzers NAME)
  set(_runs_list ${ARGN})
  file(GLOB _fuzz CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*.cpp)
  foreach(_file ${_fuzz})
    get_filename_component(_stem ${_file} NAME_WE)
    set(_target ${NAME}_fuzz_${_stem})
    if(ORVO_FUZZ_BUILD)
      add_executable(${_target} ${_file})
      target_link_libraries(${_target} PRIVATE ${NAME} -fsanitize=fuzzer)
      set_property(GLOBAL APPEND PROPERTY ORVO_FUZZ_TARGETS ${_target})
    elseif(ORVO_FUZZ AND ORVO_BUILD_TESTS)
      set(_runs ${ORVO_FUZZ_RUNS})
      foreach(_r ${_runs_list})
        if(_r MATCHES "^[0-9]+$")
          set(_runs ${_r})
        elseif(_r MATCHES "^${_stem}=([0-9]+)$")
          set(_runs ${CMAKE_MATCH_1})
        endif()
      endforeach()
      add_executable(${_target} ${_file})
      target_link_libraries(${_target} PRIVATE ${NAME} orvo_fuzz_replay)
      set(_seeds)
      if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/seeds/${_stem})
        set(_seeds ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/seeds/${_stem})
      endif()
      math(EXPR _runs "(${_runs} + ${ORVO_FUZZ_SEEDS} - 1) / ${ORVO_FUZZ_SEEDS}")
      foreach(_seed RANGE 1 ${ORVO_FUZZ_SEEDS})
        set(_test ${_target}-seed${_seed})
        set(_replay -replay=0)
        if(_seed EQUAL 1)
          set(_test ${_target})
          set(_replay)
        endif()
        add_test(NAME ${_test} COMMAND ${_target} -runs=${_runs} -seed=${_seed} -max_len=4096 ${_replay}
                 -crashes=${CMAKE_CURRENT_BINARY_DIR}/fuzz-crashes/${_target} -crashes=${ORVO_FUZZ_CRASHES}/${_target}
                 ${_seeds}
                 WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
        set_tests_properties(${_test} PROPERTIES TIMEOUT 600 LABELS fuzz
          ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/Orvo/Tools/guitest/lsan.supp:print_suppressions=0")
      endforeach()
    endif()
  endforeach()
endfunction()

# In the libFuzzer tree: one target that builds every fuzz target.
function(orvo_fuzz_all_target)
  if(ORVO_FUZZ_BUILD)
    get_property(_targets GLOBAL PROPERTY ORVO_FUZZ_TARGETS)
    add_custom_target(orvo_fuzz_all)
    if(_targets)
      add_dependencies(orvo_fuzz_all ${_targets})
    endif()
  endif()
endfunction()
