# Unit tests (GoogleTest) and the end-to-end suite (pytest), all run by CTest.
find_package(GTest REQUIRED)
include(GoogleTest)

file(GLOB UNIT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/*.cpp)
# The fuzz targets' entries too, so inputs that once broke a reader stay tested without clang.
file(GLOB FUZZ_ENTRY_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/fuzz_*.cpp)
list(REMOVE_ITEM FUZZ_ENTRY_SOURCES ${CMAKE_SOURCE_DIR}/tests/fuzz/fuzz_main.cpp)
list(APPEND UNIT_SOURCES ${FUZZ_ENTRY_SOURCES})
add_executable(unit_tests ${UNIT_SOURCES})
target_link_libraries(unit_tests PRIVATE game league GTest::gtest_main util)
target_compile_definitions(unit_tests PRIVATE
  TARNLX_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures")
gtest_discover_tests(unit_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)

# Small programs that the end-to-end tests drive through pseudo-terminals.
file(GLOB TOOL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/tools/*.cpp)
foreach(tool_source ${TOOL_SOURCES})
  get_filename_component(tool ${tool_source} NAME_WE)
  add_executable(${tool} ${tool_source})
  target_link_libraries(${tool} PRIVATE door)
endforeach()

if(TARNLX_E2E)
  # Debian's interpreter first: another python3 earlier on PATH may lack the test modules.
  set(TARNLX_PYTHON "")
  find_program(PATH_PYTHON3 python3)
  foreach(candidate /usr/bin/python3 ${PATH_PYTHON3})
    if(candidate AND NOT TARNLX_PYTHON AND EXISTS ${candidate})
      execute_process(COMMAND ${candidate} -c "import pytest, pexpect, pyte"
                      RESULT_VARIABLE imports_failed OUTPUT_QUIET ERROR_QUIET)
      if(NOT imports_failed)
        set(TARNLX_PYTHON ${candidate})
      endif()
    endif()
  endforeach()
  if(NOT TARNLX_PYTHON)
    message(FATAL_ERROR
      "No Python 3 here imports pytest, pexpect and pyte, which the end-to-end tests need.\n"
      "On Debian: apt-get install python3-pytest python3-pexpect python3-pyte\n"
      "(or configure with -DTARNLX_E2E=OFF to build without them).")
  endif()
  message(STATUS "End-to-end tests run with ${TARNLX_PYTHON}")
  # One CTest test for each file, so a failure names its file and the files run in parallel. A
  # file whose cases sit through long waits of the door's clock (the idle limit, the idle
  # re-open), or that is long by itself (test_console, test_devices), runs as parts,
  # e2e.<file>.1 to .N, each every N-th of its cases (conftest's --part).
  # -rfEs names each failed case and each error, and says why each skipped case did not run
  # (./bootstrap test lists them).
  set(E2E_PARTS_test_line 3)
  set(E2E_PARTS_test_console 3)
  set(E2E_PARTS_test_devices 4)
  file(GLOB E2E_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e/test_*.py)
  foreach(e2e_file ${E2E_FILES})
    get_filename_component(e2e_name ${e2e_file} NAME_WE)
    set(parts ${E2E_PARTS_${e2e_name}})
    if(parts)
      set(names "")
      foreach(part RANGE 1 ${parts})
        add_test(NAME e2e.${e2e_name}.${part}
                 COMMAND ${TARNLX_PYTHON} -m pytest -q -rfEs -p no:cacheprovider ${e2e_file}
                         --part ${part}/${parts})
        list(APPEND names e2e.${e2e_name}.${part})
      endforeach()
    else()
      add_test(NAME e2e.${e2e_name}
               COMMAND ${TARNLX_PYTHON} -m pytest -q -rfEs -p no:cacheprovider ${e2e_file})
      set(names e2e.${e2e_name})
    endif()
    set_tests_properties(${names} PROPERTIES TIMEOUT 900
                         ENVIRONMENT "TARNLX_BUILD=${CMAKE_BINARY_DIR}")
  endforeach()
endif()
