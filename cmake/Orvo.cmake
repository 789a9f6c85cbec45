# orvo_module(NAME [DEPS lib...] [TEST_DEPS lib...] [TEST_LABELS label...])
#
# One library per module folder. Sources are the *.cpp files of the folder;
# headers are included as "<module>/<header>.h" from Orvo/Core or Orvo/App.
# tests/*.cpp become one GoogleTest executable <NAME>_tests registered with
# CTest; bench/*.cpp become one Google Benchmark executable <NAME>_bench that
# the tests never run.
function(orvo_module NAME)
  cmake_parse_arguments(M "" "" "DEPS;TEST_DEPS;TEST_LABELS;BENCH_DEPS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB _hdr CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  get_filename_component(_root ${CMAKE_CURRENT_SOURCE_DIR} DIRECTORY)
  if(_src)
    add_library(${NAME} STATIC ${_src} ${_hdr})
    target_include_directories(${NAME} PUBLIC ${_root})
    target_link_libraries(${NAME} PUBLIC ${M_DEPS} Threads::Threads)
  else()
    add_library(${NAME} INTERFACE)
    target_include_directories(${NAME} INTERFACE ${_root})
    target_link_libraries(${NAME} INTERFACE ${M_DEPS} Threads::Threads)
  endif()

  if(ORVO_BUILD_TESTS)
    file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(_tests)
      add_executable(${NAME}_tests ${_tests})
      target_link_libraries(${NAME}_tests PRIVATE ${NAME} ${M_TEST_DEPS} GTest::gtest GTest::gtest_main)
      target_include_directories(${NAME}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
      set(_labels ${M_TEST_LABELS})
      if(NOT _labels)
        set(_labels unit)
      endif()
      gtest_discover_tests(${NAME}_tests
        DISCOVERY_MODE PRE_TEST
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
        PROPERTIES TIMEOUT 300 LABELS "${_labels}")
    endif()
  endif()

  if(ORVO_BUILD_BENCH)
    file(GLOB _bench CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench/*.cpp)
    if(_bench)
      add_executable(${NAME}_bench ${_bench})
      target_link_libraries(${NAME}_bench PRIVATE ${NAME} ${M_BENCH_DEPS} benchmark::benchmark benchmark::benchmark_main)
    endif()
  endif()
endfunction()
