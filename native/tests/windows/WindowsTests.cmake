# The tests that run against both halves of the link's operating-system layer: here in kivo_native_tests
# against the POSIX half, and built for Windows by MinGW-w64 (the project in this folder) and run under Wine
# against the Windows half, one CTest test per case (windows.<Suite>.<Case>, label "windows").
include(${CMAKE_CURRENT_LIST_DIR}/Sources.cmake)
# The support file is already in kivo_native_test_support.
list(REMOVE_ITEM KIVO_PORTABLE_TESTS PortableSupport.cpp)
target_sources(kivo_native_tests PRIVATE ${KIVO_PORTABLE_TESTS})
if(WIN32)
  return() # a Windows build runs them natively, in kivo_native_tests
endif()

option(KIVO_WINDOWS_TESTS "Build the Windows half's tests with MinGW-w64 and run them under Wine" ON)
find_program(KIVO_MINGW_CXX x86_64-w64-mingw32-g++-posix)
# Debian's wine64 keeps its loader out of PATH.
find_program(KIVO_WINE64 wine64 HINTS /usr/lib/wine)
set(KIVO_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources (Debian's googletest package)")

# A machine that cannot build or run them says so in every test run, as a skipped test named for the reason.
function(kivo_windows_tests_skipped reason)
  message(WARNING "The Windows tests are skipped: ${reason}")
  add_test(NAME windows.SKIPPED COMMAND ${CMAKE_COMMAND} -E echo "Skipped: ${reason}")
  set_tests_properties(windows.SKIPPED PROPERTIES LABELS windows SKIP_REGULAR_EXPRESSION "Skipped: ")
endfunction()

if(NOT KIVO_WINDOWS_TESTS)
  kivo_windows_tests_skipped("KIVO_WINDOWS_TESTS is OFF")
  return()
endif()
if(NOT KIVO_MINGW_CXX OR NOT EXISTS ${KIVO_GTEST_SOURCE}/googletest/CMakeLists.txt)
  kivo_windows_tests_skipped("MinGW-w64 or GoogleTest's sources are missing (scripts/setup installs them)")
  return()
endif()

include(ExternalProject)
set(windows_build ${CMAKE_BINARY_DIR}/windows)
ExternalProject_Add(kivo_windows_tests
  SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}
  BINARY_DIR ${windows_build}/build
  PREFIX ${windows_build}/ep
  CMAKE_GENERATOR Ninja
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake
    -DKIVO_WERROR=${KIVO_WERROR}
    -DKIVO_GTEST_SOURCE=${KIVO_GTEST_SOURCE}
  # Its own build decides what is out of date: the library's sources change without this folder knowing.
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${windows_build}/build/kivo_os_tests.exe
  INSTALL_COMMAND ""
  USES_TERMINAL_BUILD ON)

if(NOT KIVO_WINE64)
  kivo_windows_tests_skipped("wine64 is missing (scripts/setup installs it); kivo_os_tests.exe is built but not run")
  return()
endif()

# Listed when ctest starts (see ListTests.cmake); each case runs as
# run-under-wine WINE64 STATE kivo_os_tests.exe --gtest_filter=<case>, in one Wine session for them all.
set(runner ${CMAKE_CURRENT_LIST_DIR}/run-under-wine ${KIVO_WINE64} ${windows_build}/wine)
add_test(NAME windows.wine-session-start COMMAND ${runner} --start-session)
add_test(NAME windows.wine-session-end COMMAND ${runner} --end-session)
set_tests_properties(windows.wine-session-start PROPERTIES FIXTURES_SETUP kivo_wine_session LABELS windows)
set_tests_properties(windows.wine-session-end PROPERTIES FIXTURES_CLEANUP kivo_wine_session LABELS windows)
set(stub ${CMAKE_CURRENT_BINARY_DIR}/kivo_windows_tests.cmake)
# Rewritten only when it changes, since a newer stub has the cases listed again.
file(CONFIGURE OUTPUT ${stub} @ONLY CONTENT
  "set(kivo_windows_exe [==[${windows_build}/build/kivo_os_tests.exe]==])
set(kivo_windows_runner [==[${runner}]==])
set(kivo_windows_tests [==[${windows_build}/tests.cmake]==])
include([==[${CMAKE_CURRENT_LIST_DIR}/ListTests.cmake]==])
")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${stub})
