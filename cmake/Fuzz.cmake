# libFuzzer targets, one program per file tests/fuzz/fuzz_<name>.cpp (clang only). Everything is
# built with the fuzzer's coverage and with AddressSanitizer and UndefinedBehaviorSanitizer.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "TARNLX_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
endif()
add_library(fuzz_harness STATIC ${CMAKE_SOURCE_DIR}/tests/fuzz/fuzz_target.cpp
                                ${CMAKE_SOURCE_DIR}/tests/fuzz/fuzz_main.cpp)
target_link_libraries(fuzz_harness PUBLIC game league)
file(GLOB FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/fuzz_*.cpp)
list(REMOVE_ITEM FUZZ_SOURCES ${CMAKE_SOURCE_DIR}/tests/fuzz/fuzz_target.cpp
     ${CMAKE_SOURCE_DIR}/tests/fuzz/fuzz_main.cpp)
foreach(fuzz_source ${FUZZ_SOURCES})
  get_filename_component(fuzz ${fuzz_source} NAME_WE)
  add_executable(${fuzz} ${fuzz_source})
  target_link_libraries(${fuzz} PRIVATE fuzz_harness)
  target_link_options(${fuzz} PRIVATE -fsanitize=fuzzer)
endforeach()
