# Compiler settings shared by every target of the project.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_CXX_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
endif()

add_library(kivo_warnings INTERFACE)
target_compile_options(kivo_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor
  # designated initializers name only the fields that differ from their defaults
  -Wno-missing-field-initializers)
if(KIVO_WERROR)
  target_compile_options(kivo_warnings INTERFACE -Werror)
endif()

if(KIVO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Strict Qt: every string conversion is explicit, every connect names its context.
add_library(kivo_qt_strict INTERFACE)
target_compile_definitions(kivo_qt_strict INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_URL_CAST_FROM_STRING QT_NO_CONTEXTLESS_CONNECT QT_NO_KEYWORDS)
target_link_libraries(kivo_qt_strict INTERFACE kivo_warnings)

# kivo_add_gtest(NAME LABEL [SERIAL] [TIMEOUT s] SOURCES... LIBS ...): one test executable, its cases
# registered with ctest.
function(kivo_add_gtest name label)
  cmake_parse_arguments(ARG "SERIAL" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  # Tests that run several real nodes need the machine's cores to themselves to keep their timing.
  set(serial FALSE)
  if(ARG_SERIAL)
    set(serial TRUE)
  endif()
  # Cases are listed when ctest runs, not at build time: a build never waits on starting every test binary.
  gtest_discover_tests(${name}
    PROPERTIES LABELS ${label} TIMEOUT ${ARG_TIMEOUT} RUN_SERIAL ${serial}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60)
endfunction()
