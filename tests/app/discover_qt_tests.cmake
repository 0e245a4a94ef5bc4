# Lists the test functions of a built Qt Test program and writes a CTest file with an entry for
# each, run by name; each row of a data-driven function is an entry of its own, run as
# "function:tag". Run after the build (cmake -P), by quorrel_discover_qt_tests in
# tests/app/CMakeLists.txt, with
#   TEST_EXECUTABLE    the program
#   TEST_TIMEOUT       each entry's time-out, in seconds
#   TEST_LABELS        each entry's labels
#   DISCOVERY_TIMEOUT  how long the program may take to list its functions, in seconds
#   CTEST_FILE         the file written
# Entries are named after the test class as the program's own output names it:
# "Class.function", and "Class.function:tag" for a row.
#
# The program lists its functions and rows with -datatags, on the offscreen platform: one line
# "Class function" for a function without rows, "Class function tag" for each row. The rows of
# a function stay one entry if any of its tags could not be passed back as they were listed:
# an empty tag, a tag with ':' (where Qt parses "function:tag"), with characters that CMake or
# CTest would read (;[]\$"), outside printable ASCII, or with rows of a global data table.
cmake_minimum_required(VERSION 3.25)

foreach(variable TEST_EXECUTABLE TEST_TIMEOUT DISCOVERY_TIMEOUT CTEST_FILE)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "discover_qt_tests.cmake needs -D ${variable}=...")
  endif()
endforeach()

execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env QT_QPA_PLATFORM=offscreen "${TEST_EXECUTABLE}" -datatags
  TIMEOUT ${DISCOVERY_TIMEOUT}
  OUTPUT_VARIABLE output
  ERROR_VARIABLE errors
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} -datatags failed (${result}):\n${output}${errors}")
endif()

# One list element a line. What would split a line or join it to the next in a CMake list (';',
# and '[' and ']', which CMake pairs) becomes a control character, which marks its tag unfit.
string(REPLACE "\r" "" output "${output}")
string(ASCII 1 unfit)
foreach(character ";" "[" "]")
  string(REPLACE "${character}" "${unfit}" output "${output}")
endforeach()
string(REGEX MATCHALL "[^\n]+" lines "${output}")

set(functions "")  # in the order listed
set(safe_tag [=[^[- !#%&'()*+,./0-9<=>?@A-Z^_`a-z{|}~]+$]=])
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^([A-Za-z_][A-Za-z0-9_]*) ([A-Za-z_][A-Za-z0-9_]*)( (.*))?$")
    message(FATAL_ERROR "${TEST_EXECUTABLE} -datatags wrote a line that is no test: ${line}")
  endif()
  set(class "${CMAKE_MATCH_1}")
  set(function "${CMAKE_MATCH_2}")
  set(has_tag "${CMAKE_MATCH_3}")
  set(tag "${CMAKE_MATCH_4}")
  if(NOT DEFINED rows_of_${function})
    list(APPEND functions "${function}")
    set(rows_of_${function} "")
    set(by_function_${function} FALSE)
  endif()
  if(NOT has_tag STREQUAL "")
    if(tag MATCHES "${safe_tag}" AND NOT tag MATCHES "__global__")
      list(APPEND rows_of_${function} "${tag}")
    else()
      set(by_function_${function} TRUE)
    endif()
  endif()
endforeach()
if(functions STREQUAL "")
  message(FATAL_ERROR "${TEST_EXECUTABLE} -datatags listed no test function")
endif()

# CTest reads the names and arguments as bracket arguments, where nothing is escaped.
set(content "# Written by discover_qt_tests.cmake from ${TEST_EXECUTABLE} -datatags\n")
set(properties "TIMEOUT ${TEST_TIMEOUT} ENVIRONMENT QT_QPA_PLATFORM=offscreen")
if(DEFINED TEST_LABELS AND NOT TEST_LABELS STREQUAL "")
  string(APPEND properties " LABELS [==[${TEST_LABELS}]==]")
endif()
macro(add_entry name argument skip_regex)
  string(APPEND content
    "add_test([==[${name}]==] [==[${TEST_EXECUTABLE}]==] [==[${argument}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES ${properties}${skip_regex})\n")
endmacro()
# A skipped function or row shows as skipped; not so an entry of several rows, where one
# skipped row must not hide another's failure.
set(skips " SKIP_REGULAR_EXPRESSION [==[SKIP   : ]==]")
foreach(function IN LISTS functions)
  if(by_function_${function} OR rows_of_${function} STREQUAL "")
    if(by_function_${function})
      add_entry("${class}.${function}" "${function}" "")
    else()
      add_entry("${class}.${function}" "${function}" "${skips}")
    endif()
  else()
    list(REMOVE_DUPLICATES rows_of_${function})
    foreach(tag IN LISTS rows_of_${function})
      add_entry("${class}.${function}:${tag}" "${function}:${tag}" "${skips}")
    endforeach()
  endif()
endforeach()
file(WRITE "${CTEST_FILE}" "${content}")
