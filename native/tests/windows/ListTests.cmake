# Read by ctest through the stub that WindowsTests.cmake writes (which sets kivo_windows_exe, _runner and
# _tests): one CTest test for each case that kivo_os_tests.exe lists under Wine, listed again only when
# the program changes. A listing that fails becomes one failing test that says why, and every other test of
# the build still runs.
function(kivo_windows_failed name why)
  add_test(${name} sh -c "printf '%s\\n' \"$1\"; exit 1" sh "${why}")
  set_tests_properties(${name} PROPERTIES LABELS windows)
endfunction()

if(NOT EXISTS "${kivo_windows_exe}")
  kivo_windows_failed(windows.NOT_BUILT "${kivo_windows_exe} is missing: build the tree first")
  return()
endif()

if(NOT EXISTS "${kivo_windows_tests}" OR "${kivo_windows_exe}" IS_NEWER_THAN "${kivo_windows_tests}"
   OR "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${kivo_windows_tests}"
   OR "${CMAKE_PARENT_LIST_FILE}" IS_NEWER_THAN "${kivo_windows_tests}")
  # The first listing of a new build also makes Wine's prefix, which takes a while.
  execute_process(
    COMMAND ${kivo_windows_runner} "${kivo_windows_exe}" --gtest_list_tests
    OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result
    TIMEOUT 300)
  if(NOT result EQUAL 0)
    file(REMOVE "${kivo_windows_tests}")
    kivo_windows_failed(windows.LISTING_FAILED
      "${kivo_windows_exe} --gtest_list_tests under Wine failed (${result}):\n${listing}${errors}")
    return()
  endif()
  set(command "")
  foreach(word IN LISTS kivo_windows_runner ITEMS "${kivo_windows_exe}")
    string(APPEND command " [==[${word}]==]")
  endforeach()
  set(script "")
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE " *#.*" "" line "${line}") # GoogleTest's notes on parameters
    if(line MATCHES "^([A-Za-z0-9_]+\\.)$")
      set(suite "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^  ([A-Za-z0-9_]+)$")
      set(case "${suite}${CMAKE_MATCH_1}")
      string(APPEND script
        "add_test([==[windows.${case}]==]${command} --gtest_filter=${case})\n"
        "set_tests_properties([==[windows.${case}]==] PROPERTIES LABELS windows TIMEOUT 120 "
        "FIXTURES_REQUIRED kivo_wine_session SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==])\n")
    endif()
  endforeach()
  if(script STREQUAL "")
    kivo_windows_failed(windows.LISTING_FAILED "${kivo_windows_exe} listed no tests:\n${listing}")
    return()
  endif()
  file(WRITE "${kivo_windows_tests}" "${script}")
endif()
include("${kivo_windows_tests}")
