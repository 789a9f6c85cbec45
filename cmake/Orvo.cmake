# orvo_generate(TARGET DECLARATION)
#
# Runs the code generator on one declaration file (*.ovd) at build time and
# adds the generated source to TARGET. The output goes to
# <build>/generated/<path>.gen.h and .gen.cpp, where <path> is the
# declaration's path below Orvo/Core or Orvo/App, and each declaration's own
# header to <build>/generated/<dir>/gen/<name>.h, so generated headers are
# included as "<module>/gen/<name>.h" (or the whole module as
# "<module>/<name>.gen.h"). A declaration is regenerated when it, a
# declaration it imports, or the generator changes; output that comes out
# the same is not rewritten, so nothing that includes it is rebuilt.
#
# The build has to know every header the generator writes, or a file that
# includes one would not be rebuilt when it changes. The generator lists
# them in <path>.gen.list, which is read here: a declaration added or
# removed changes the list, and the next build configures again first.
# Before the first build the list is empty, and all is built anyway.
function(orvo_generate TARGET DECLARATION)
  get_filename_component(_decl ${DECLARATION} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  set(_roots ${PROJECT_SOURCE_DIR}/Orvo/Core ${PROJECT_SOURCE_DIR}/Orvo/App)
  set(_rel "")
  foreach(_root ${_roots})
    file(RELATIVE_PATH _r ${_root} ${_decl})
    if(NOT _r MATCHES "^\\.\\./")
      set(_rel ${_r})
      break()
    endif()
  endforeach()
  if(NOT _rel)
    message(FATAL_ERROR "${_decl} lies outside Orvo/Core and Orvo/App")
  endif()
  string(REGEX REPLACE "\\.ovd$" "" _stem ${_rel})
  set(_out ${CMAKE_BINARY_DIR}/generated)
  set(_args)
  foreach(_root ${_roots})
    list(APPEND _args -I ${_root})
  endforeach()
  set(_list ${_out}/${_stem}.gen.list)
  if(NOT EXISTS ${_list})
    file(WRITE ${_list} "")
  endif()
  file(STRINGS ${_list} _headers)
  list(TRANSFORM _headers PREPEND ${_out}/)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_list})
  add_custom_command(
    OUTPUT ${_out}/${_stem}.gen.h ${_out}/${_stem}.gen.cpp ${_headers}
    COMMAND ovgen ${_args} -o ${_out} -d ${_out}/${_stem}.gen.d ${_decl}
    DEPENDS ovgen ${_decl}
    DEPFILE ${_out}/${_stem}.gen.d
    COMMENT "Generating ${_stem}"
    VERBATIM)
  target_sources(${TARGET} PRIVATE ${_out}/${_stem}.gen.cpp ${_out}/${_stem}.gen.h)
  set(ORVO_GENERATED_HEADER ${_out}/${_stem}.gen.h PARENT_SCOPE)
  set_source_files_properties(${_out}/${_stem}.gen.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  get_target_property(_type ${TARGET} TYPE)
  if(_type STREQUAL "EXECUTABLE")
    target_include_directories(${TARGET} PRIVATE ${_out})
  else()
    target_include_directories(${TARGET} PUBLIC ${_out})
  endif()
endfunction()

# Unity batches. A target's C++ sources are compiled a batch at a time as
# one translation unit, so the headers they share are parsed and their
# inline functions and templates instantiated and compiled once a batch
# instead of once a file. Two sources of one target therefore never define
# the same name at namespace scope (anonymous namespaces and static
# functions included), nor leave a macro behind that a later source could
# meet (system headers that define macros stay out of sources that don't
# need them); helpers that several files need live in a shared header. Only
# the sources the target has when the batches are made go into them (not
# generated ones added later). The batch files include their sources by
# paths from the top of the tree, not absolute ones, so that the compiler
# cache serves a batch to every clone of the tree (CMake's own unity files
# name absolute paths).
#
# _orvo_unity_batches(TARGET SIZE OUT) writes the batches of TARGET's .cpp
# sources, SIZE a batch (0: all in one), and sets OUT to the batch files and
# OUT_SOURCES to the sources they include.
function(_orvo_unity_batches TARGET SIZE OUT)
  get_target_property(_sources ${TARGET} SOURCES)
  set(_cpp)
  foreach(_s ${_sources})
    get_source_file_property(_own ${_s} ORVO_LIBRARY_FLAGS)
    if(_s MATCHES "\\.cpp$" AND NOT _own)
      get_filename_component(_abs ${_s} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
      list(APPEND _cpp ${_abs})
    endif()
  endforeach()
  set(_batches)
  list(LENGTH _cpp _count)
  if(_count GREATER 1)
    set(_size ${SIZE})
    if(_size LESS_EQUAL 0)
      set(_size ${_count})
    endif()
    set(_dir ${CMAKE_CURRENT_BINARY_DIR}/unity)
    set(_text "")
    set(_in 0)
    set(_k 0)
    foreach(_f ${_cpp})
      file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR} ${_f})
      string(APPEND _text "#include \"${_rel}\"\n")
      math(EXPR _in "${_in} + 1")
      math(EXPR _count "${_count} - 1")
      if(_in EQUAL _size OR _count EQUAL 0)
        # Rewritten only when its text changes, so nothing recompiles for a
        # configure run alone.
        set(_out ${_dir}/${TARGET}_${_k}.cpp)
        file(WRITE ${_out}.new "// Generated: one unity batch of ${TARGET}.\n${_text}")
        configure_file(${_out}.new ${_out} COPYONLY)
        file(REMOVE ${_out}.new)
        list(APPEND _batches ${_out})
        set(_text "")
        set(_in 0)
        math(EXPR _k "${_k} + 1")
      endif()
    endforeach()
    target_include_directories(${TARGET} PRIVATE ${PROJECT_SOURCE_DIR})
  else()
    set(_cpp)
  endif()
  set(${OUT} ${_batches} PARENT_SCOPE)
  set(${OUT}_SOURCES ${_cpp} PARENT_SCOPE)
endfunction()

# orvo_test_executable(TARGET)
#
# The sources of a test executable compile with ORVO_TEST_CXX_FLAGS after the
# build type's flags (the test command gives -O0: the tests' own code, mostly
# calls and checks, costs a third of the time to compile unoptimised, while
# the libraries under test keep the build type's optimisation; both are
# instrumented alike). Test executables are unity builds (see above).
set(ORVO_TEST_CXX_FLAGS "" CACHE STRING "Compile options of the test executables' own sources, after the build type's")
# Sixteen sources a batch: against eight, the test executables compile in
# four fifths of the compiler time; a whole executable a batch saves little
# more and makes the heaviest batch half as long again (the figures are in
# docs/build-and-test-time.md).
unset(ORVO_UNITY_BATCH CACHE)  # the name of this setting while its default was 8
set(ORVO_TEST_UNITY_BATCH 16 CACHE STRING "Test sources compiled together in one unity batch (0: a whole test executable)")
option(ORVO_UNITY_TESTS "Compile the test executables as unity builds" ON)
#
# A test source marked with the property ORVO_LIBRARY_FLAGS (set before
# orvo_module) compiles on its own, at the optimisation of the build type's
# flags and without the sanitizers' instrumentation: a test of code that the
# compiler builds wrongly when optimising, a fault that the instrumentation
# hides.
function(orvo_test_executable TARGET)
  if(ORVO_TEST_CXX_FLAGS)
    separate_arguments(_flags UNIX_COMMAND "${ORVO_TEST_CXX_FLAGS}")
    target_compile_options(${TARGET} PRIVATE ${_flags})
  endif()
  get_target_property(_sources ${TARGET} SOURCES)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" _type)
  string(REGEX MATCHALL "-O[0-9sgz]?" _opt "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${_type}}")
  set(_own_flags -fno-sanitize=all)
  if(_opt)
    list(POP_BACK _opt _last)  # the last one given is the one that holds
    list(PREPEND _own_flags ${_last})
  endif()
  foreach(_s ${_sources})
    get_source_file_property(_own ${_s} ORVO_LIBRARY_FLAGS)
    if(_own)
      set_source_files_properties(${_s} PROPERTIES COMPILE_OPTIONS "${_own_flags}")
    endif()
  endforeach()
  if(NOT ORVO_UNITY_TESTS)
    return()
  endif()
  _orvo_unity_batches(${TARGET} ${ORVO_TEST_UNITY_BATCH} _batches)
  if(_batches)
    set_source_files_properties(${_batches_SOURCES} PROPERTIES HEADER_FILE_ONLY ON)
    target_sources(${TARGET} PRIVATE ${_batches})
  endif()
endfunction()

# orvo_unity_library(TARGET)
#
# A library's own sources compile in unity batches (see above) of
# ORVO_LIB_UNITY_BATCH sources. The sources leave the target's list (the
# batches take their place) rather than being marked as headers, since an
# executable of the same folder may compile one of them on its own.
set(ORVO_LIB_UNITY_BATCH 8 CACHE STRING "Library sources compiled together in one unity batch (0: a whole library)")
option(ORVO_UNITY_LIBS "Compile the libraries' own sources as unity builds" ON)
function(orvo_unity_library TARGET)
  if(NOT ORVO_UNITY_LIBS)
    return()
  endif()
  _orvo_unity_batches(${TARGET} ${ORVO_LIB_UNITY_BATCH} _batches)
  if(_batches)
    get_target_property(_sources ${TARGET} SOURCES)
    set(_kept)
    foreach(_s ${_sources})
      if(NOT _s MATCHES "\\.cpp$")
        list(APPEND _kept ${_s})
      endif()
    endforeach()
    set_property(TARGET ${TARGET} PROPERTY SOURCES ${_kept} ${_batches})
  endif()
endfunction()

# orvo_source_path(TARGET MACRO PATH) and orvo_program_path(TARGET MACRO PROGRAM)
#
# Give TARGET's sources the file or folder PATH of the source tree, or the
# executable of the target PROGRAM (which TARGET then depends on), as the
# macro MACRO: a `const char*` to an absolute path, found at run time from
# where the running executable lies (ovUtils/testing/BuildPaths.h, which
# these sources get included first). The definition itself holds only the
# path from the top of the tree, the same in every clone, so the compiler
# cache serves these sources to any clone of the tree.
file(WRITE ${CMAKE_BINARY_DIR}/orvo-source-dir "${PROJECT_SOURCE_DIR}\n")
function(_orvo_tree_path TARGET MACRO FUNCTION RELATIVE)
  target_compile_definitions(${TARGET} PRIVATE "${MACRO}=::orvo::test::${FUNCTION}(\"${RELATIVE}\")")
  target_compile_options(${TARGET} PRIVATE "SHELL:-include ovUtils/testing/BuildPaths.h")
  target_include_directories(${TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/Orvo/Core)
endfunction()
function(orvo_source_path TARGET MACRO PATH)
  get_filename_component(_abs ${PATH} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR} ${_abs})
  if(_rel MATCHES "^\\.\\./")
    message(FATAL_ERROR "${PATH} lies outside the source tree")
  endif()
  _orvo_tree_path(${TARGET} ${MACRO} SourcePath ${_rel})
endfunction()
function(orvo_program_path TARGET MACRO PROGRAM)
  get_target_property(_dir ${PROGRAM} BINARY_DIR)
  get_target_property(_name ${PROGRAM} OUTPUT_NAME)
  if(NOT _name)
    set(_name ${PROGRAM})
  endif()
  file(RELATIVE_PATH _rel ${CMAKE_BINARY_DIR} ${_dir}/${_name})
  _orvo_tree_path(${TARGET} ${MACRO} BuildPath ${_rel})
  add_dependencies(${TARGET} ${PROGRAM})
endfunction()

# orvo_module(NAME [BENCH_OWN_MAIN] [DEPS lib...] [TEST_DEPS lib...] [TEST_LABELS label...]
#              [BENCH_DEPS lib...] [FUZZ_RUNS n|file=n...] [FAMILIES folder...])
#
# One library per module folder. Sources are the *.cpp files of the folder,
# of each family subfolder named by FAMILIES (a module of many families keeps
# one subfolder per family, so that a reader finds each by its name), and the
# code generated from the folder's *.ovd declarations (tests/*.ovd go into the
# test executable); headers are included as "<module>/<header>.h", or
# "<module>/<family>/<header>.h", from Orvo/Core or Orvo/App.
# tests/*.cpp become one GoogleTest executable <NAME>_tests registered with
# CTest; tests/gui/*.cpp become <NAME>_gui_tests, window tests labelled "gui"
# (see orvo_gui_tests below); bench/*.cpp become one Google Benchmark executable <NAME>_bench that
# the tests never run (with BENCH_OWN_MAIN its sources hold their own main
# instead of Google Benchmark's, for benchmarks that start a window toolkit);
# fuzz/*.cpp become fuzz targets (cmake/OrvoFuzz.cmake), smoke-run over
# their seeds and ORVO_FUZZ_RUNS made inputs each, or the count FUZZ_RUNS
# gives the module (n) or one of its targets (file=n) whose inputs are
# costly.
function(orvo_module NAME)
  cmake_parse_arguments(M "BENCH_OWN_MAIN" "" "DEPS;TEST_DEPS;TEST_LABELS;BENCH_DEPS;FAMILIES;FUZZ_RUNS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB _hdr CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(_family ${M_FAMILIES})
    if(NOT IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_family})
      message(FATAL_ERROR "${NAME}: the family folder ${_family} does not exist")
    endif()
    file(GLOB _fsrc CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${_family}/*.cpp)
    file(GLOB _fhdr CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${_family}/*.h)
    list(APPEND _src ${_fsrc})
    list(APPEND _hdr ${_fhdr})
  endforeach()
  file(GLOB _decls CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.ovd)
  get_filename_component(_root ${CMAKE_CURRENT_SOURCE_DIR} DIRECTORY)
  if(_src OR _decls)
    add_library(${NAME} STATIC ${_src} ${_hdr})
    orvo_unity_library(${NAME})
    target_include_directories(${NAME} PUBLIC ${_root})
    target_link_libraries(${NAME} PUBLIC ${M_DEPS} Threads::Threads)
    foreach(_d ${_decls})
      orvo_generate(${NAME} ${_d})
    endforeach()
  else()
    add_library(${NAME} INTERFACE)
    target_include_directories(${NAME} INTERFACE ${_root})
    target_link_libraries(${NAME} INTERFACE ${M_DEPS} Threads::Threads)
  endif()

  if(ORVO_BUILD_TESTS)
    file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(_tests)
      add_executable(${NAME}_tests ${_tests})
      orvo_test_executable(${NAME}_tests)
      target_link_libraries(${NAME}_tests PRIVATE ${NAME} ${M_TEST_DEPS} GTest::gtest GTest::gtest_main)
      target_include_directories(${NAME}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
      file(GLOB _test_decls CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.ovd)
      set(_test_headers)
      foreach(_d ${_test_decls})
        orvo_generate(${NAME}_tests ${_d})
        list(APPEND _test_headers ${ORVO_GENERATED_HEADER})
      endforeach()
      # The tests' shared headers may include the tests' generated ones, and
      # the window tests include those shared headers too: whatever compiles
      # first, the generated headers are there before it.
      if(_test_headers)
        add_custom_target(${NAME}_test_types DEPENDS ${_test_headers})
        add_dependencies(${NAME}_tests ${NAME}_test_types)
      endif()
      set(_labels ${M_TEST_LABELS})
      if(NOT _labels)
        set(_labels unit)
      endif()
      # Tests that lay out text reach fontconfig, which keeps memory until
      # exit (see Orvo/Tools/guitest/lsan.supp).
      list(LENGTH _tests _files)
      orvo_add_gtests(${NAME}_tests FILES ${_files} LABELS ${_labels}
        ENV "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/Orvo/Tools/guitest/lsan.supp:print_suppressions=0")
    endif()
    file(GLOB _gui_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/gui/*.cpp)
    if(_gui_tests)
      add_executable(${NAME}_gui_tests ${_gui_tests})
      orvo_test_executable(${NAME}_gui_tests)
      target_link_libraries(${NAME}_gui_tests PRIVATE ${NAME} ${M_TEST_DEPS} orvo_gui_test_main)
      target_include_directories(${NAME}_gui_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/gui)
      if(TARGET ${NAME}_test_types)
        add_dependencies(${NAME}_gui_tests ${NAME}_test_types)
      endif()
      orvo_gui_tests(${NAME}_gui_tests ${_gui_tests})
    endif()
  endif()

  if(ORVO_BUILD_BENCH)
    file(GLOB _bench CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench/*.cpp)
    if(_bench)
      add_executable(${NAME}_bench ${_bench})
      orvo_cheap_in_sanitized_tree(${NAME}_bench)
      target_link_libraries(${NAME}_bench PRIVATE ${NAME} ${M_BENCH_DEPS} benchmark::benchmark)
      if(NOT M_BENCH_OWN_MAIN)
        target_link_libraries(${NAME}_bench PRIVATE benchmark::benchmark_main)
      endif()
    endif()
  endif()
  orvo_module_fuzzers(${NAME} ${M_FUZZ_RUNS})
endfunction()

# orvo_cheap_in_sanitized_tree(TARGET)
#
# The benchmarks are built by the test command, so that they do not rot, and
# run only by hand in a tree without sanitizers (their figures mean nothing
# under instrumentation). In the sanitizer tree their own sources therefore
# compile in the cheapest form that still proves they build and link: no
# instrumentation, no optimisation, no debug information.
function(orvo_cheap_in_sanitized_tree TARGET)
  if(ORVO_SANITIZE)
    target_compile_options(${TARGET} PRIVATE -fno-sanitize=all -O0 -g0)
  endif()
endfunction()

# orvo_add_gtests(TARGET [FILES n] [FILTER pattern] [NAME name] [LABELS label...]
#                 [ENV var=value...] [RUN_SERIAL])
#
# Registers a GoogleTest executable with CTest as whole runs of the binary:
# one process runs many cases, where a process per case would start the
# program, its sanitizers and its registrations once per case. A binary of
# FILES test sources runs as ceil(FILES / ORVO_TEST_FILES_PER_SHARD) shards
# (GoogleTest's own sharding: each shard a process that runs every n-th
# case), which CTest runs in parallel. FILTER selects cases
# (--gtest_filter); a test is named NAME (by default the target's name),
# with "-<i>of<n>" for a shard. A single case runs by hand, for example
# `build/asan/Orvo/Core/ovLss/ovLss_tests --gtest_filter='Lss*'`, or through
# the test command with the GTEST_FILTER variable set.
set(ORVO_TEST_FILES_PER_SHARD 4 CACHE STRING "Test sources of a test executable per shard that CTest runs as one process")
set(ORVO_TEST_TIMEOUT 1500 CACHE STRING "Seconds a test process may take before CTest ends it (a hang guard)")
function(orvo_add_gtests TARGET)
  cmake_parse_arguments(G "RUN_SERIAL" "FILES;FILTER;NAME" "LABELS;ENV" ${ARGN})
  if(NOT G_NAME)
    set(G_NAME ${TARGET})
  endif()
  set(_shards 1)
  if(G_FILES AND ORVO_TEST_FILES_PER_SHARD GREATER 0)
    math(EXPR _shards "(${G_FILES} + ${ORVO_TEST_FILES_PER_SHARD} - 1) / ${ORVO_TEST_FILES_PER_SHARD}")
  endif()
  set(_args)
  if(G_FILTER)
    set(_args --gtest_filter=${G_FILTER})
  endif()
  math(EXPR _last "${_shards} - 1")
  foreach(_i RANGE ${_last})
    set(_name ${G_NAME})
    set(_env ${G_ENV})
    if(_shards GREATER 1)
      math(EXPR _n "${_i} + 1")
      set(_name ${G_NAME}-${_n}of${_shards})
      list(APPEND _env GTEST_TOTAL_SHARDS=${_shards} GTEST_SHARD_INDEX=${_i})
    endif()
    if(ORVO_TSAN)
      # Races inside uninstrumented libraries' own synchronisation (see the
      # file); a report fails the test (the sanitizer's exit code, 66).
      list(APPEND _env "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/Orvo/Tools/guitest/tsan.supp:second_deadlock_stack=1")
    endif()
    add_test(NAME ${_name} COMMAND ${TARGET} ${_args} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${_name} PROPERTIES TIMEOUT ${ORVO_TEST_TIMEOUT} LABELS "${G_LABELS}" ENVIRONMENT "${_env}")
    if(G_RUN_SERIAL)
      set_tests_properties(${_name} PROPERTIES RUN_SERIAL TRUE)
    endif()
  endforeach()
endfunction()

# orvo_gui_tests(TARGET FILE...)
#
# Registers the window tests of a GoogleTest executable linked with
# orvo_gui_test_main (Orvo/Tools/guitest). They are labelled "gui": the test
# command runs that label under one virtual X server at 24-bit depth, in
# parallel. Suites whose name ends in "Seat" move the pointer or the keyboard
# focus or use the clipboard, which the X server has once (its seat), so they
# run alone (RUN_SERIAL): not only beside each other but beside any window
# test, whose windows take part in the seat too (a view of a test beside
# that takes the keyboard focus moves the server's focus to its window, and
# its capture of the mouse grabs the server's pointer).
# Suites whose name ends in "AtScale2" run on a desktop scaled by two
# (GDK_SCALE=2: windows have twice as many pixels each way as their sizes
# tell). LeakSanitizer reads the suppressions of third-party libraries that
# keep memory until exit, and does not scan thread-local storage: its walk of
# the OpenGL driver's dynamic thread-local blocks crashes at exit now and
# then (a leak check that sees less reports more, never less).
# A group is registered only when the sources (FILE...) declare a suite of
# its kind (read from their TEST lines): a group that selects no case would
# still start the window toolkit, for nothing.
function(orvo_gui_tests TARGET)
  set(_files ${ARGN})
  list(LENGTH _files _count)
  set(_plain FALSE)
  set(_scaled FALSE)
  set(_seat FALSE)
  foreach(_file ${_files})
    # Read again when the file changes: a suite of a new kind adds its group.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_file})
    file(STRINGS ${_file} _lines REGEX "^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\\(")
    foreach(_line ${_lines})
      string(REGEX MATCH "\\([ \t]*[A-Za-z0-9_]+" _suite "${_line}")
      if(_suite STREQUAL "")
        continue()  # the rest of a line that held a ';'
      elseif(_suite MATCHES "AtScale2$")
        set(_scaled TRUE)
      elseif(_suite MATCHES "Seat$")
        set(_seat TRUE)
      else()
        set(_plain TRUE)
      endif()
    endforeach()
  endforeach()
  # GLib allocates with malloc rather than from its own slices, as it should
  # under a memory checker: the sanitizer then sees GLib's and GDK's objects.
  set(_env "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/Orvo/Tools/guitest/lsan.supp:print_suppressions=0:use_tls=0"
      "G_SLICE=always-malloc")
  if(_plain)
    orvo_add_gtests(${TARGET} FILES ${_count} FILTER "-*Seat.*:*AtScale2.*" LABELS gui ENV "${_env}")
  endif()
  if(_scaled)
    orvo_add_gtests(${TARGET} NAME ${TARGET}-AtScale2 FILTER "*AtScale2.*" LABELS gui ENV "${_env}" GDK_SCALE=2)
  endif()
  if(_seat)
    orvo_add_gtests(${TARGET} NAME ${TARGET}-Seat FILTER "*Seat.*" LABELS gui RUN_SERIAL ENV "${_env}")
  endif()
endfunction()
