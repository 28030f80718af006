# The build's handling of the page file path (cmake/page_file_path.cmake): page file names from
# page names, the separator of WIKI_DIR, the path as C++ bytes, and the checks of PAGE_FILE_PATH
# (a fatal error for a path that is not absolute on the target system, a warning for one not of
# the wiki's form), each through a cmake -P of its own as a configuration meets it.
# Run with cmake -DMODULE=<cmake/page_file_path.cmake> -DWINDOWS_PAGE_PATHS=<windows_page_paths.tsv>
# -P.

cmake_policy(VERSION 3.25)
include("${MODULE}")
set(failures 0)
function(expect_equal what actual expected)
  if(NOT actual STREQUAL expected)
    message(SEND_ERROR "${what}: got \"${actual}\", expected \"${expected}\"")
  endif()
endfunction()

# Page names in UTF-8 (the bytes given as numbers: this file stays ASCII).
string(ASCII 227 131 132 227 130 164 227 131 131 227 130 191 227 131 188 tsuitta)
string(ASCII 227 129 130 227 129 130 227 129 130 227 129 130 227 129 130 a_five_times)
string(ASCII 239 189 177 halfwidth_a)
string(ASCII 228 184 130 supplementary_kanji)
foreach(case "tsuitta;A5C4A5A4A5C3A5BFA1BC.txt" "a_five_times;A4A2A4A2A4A2A4A2A4A2.txt"
             "halfwidth_a;8EB1.txt" "supplementary_kanji;8FB0A1.txt")
  list(GET case 0 variable)
  list(GET case 1 expected)
  refresh_page_file_name(name "${${variable}}")
  expect_equal("page file name of ${variable}" "${name}" "${expected}")
endforeach()
refresh_page_file_name(name "Foo Bar")
expect_equal("page file name of Foo Bar" "${name}" "466F6F20426172.txt")

refresh_join_page_file_path(path "D:\\wiki\\wiki" "A4A2.txt" Windows)
expect_equal("Windows directory with backslashes" "${path}" "D:\\wiki\\wiki\\A4A2.txt")
refresh_join_page_file_path(path "D:/wiki/wiki" "A4A2.txt" Windows)
expect_equal("Windows directory with slashes" "${path}" "D:/wiki/wiki/A4A2.txt")
refresh_join_page_file_path(path "D:\\wiki\\wiki\\" "A4A2.txt" Windows)
expect_equal("Windows directory ending in a separator" "${path}" "D:\\wiki\\wiki\\A4A2.txt")
refresh_join_page_file_path(path "/srv/a\\b" "A4A2.txt" Linux)
expect_equal("a backslash in a Linux name" "${path}" "/srv/a\\b/A4A2.txt")

refresh_page_file_path_literal(literal "D:\\a \"b\"\t")
expect_equal("path literal" "${literal}"
             "\"\\x44\" \"\\x3a\" \"\\x5c\" \"\\x61\" \"\\x20\" \"\\x22\" \"\\x62\" \"\\x22\" \"\\x09\"")
refresh_page_file_path_literal(literal "${halfwidth_a}")
expect_equal("path literal of UTF-8" "${literal}" "\"\\xef\" \"\\xbd\" \"\\xb1\"")

# Each check as a configuration meets it: the outcome (fatal, warning, fine) and a piece of the
# message.
function(expect_check name path system outcome message_part)
  execute_process(COMMAND "${CMAKE_COMMAND}" "-DPAGE_FILE_PATH=${path}" "-DSYSTEM=${system}"
                          -P "${MODULE}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REPLACE "\n" " " err "${err}")
  string(REGEX REPLACE " +" " " err "${err}")
  if(outcome STREQUAL "fatal")
    if(status EQUAL 0)
      message(SEND_ERROR "${name}: \"${path}\" was accepted")
    endif()
  elseif(NOT status EQUAL 0)
    message(SEND_ERROR "${name}: \"${path}\" was refused: ${err}")
  endif()
  if(outcome STREQUAL "fine")
    if(NOT err STREQUAL "")
      message(SEND_ERROR "${name}: \"${path}\" gave: ${err}")
    endif()
  else()
    string(FIND "${err}" "${message_part}" at)
    if(at EQUAL -1)
      message(SEND_ERROR "${name}: the message lacks \"${message_part}\": ${err}")
    endif()
    if(outcome STREQUAL "warning" AND NOT err MATCHES "CMake Warning")
      message(SEND_ERROR "${name}: no warning: ${err}")
    endif()
  endif()
endfunction()

expect_check(WindowsBackslashes "D:\\wiki\\wiki\\A5C4A5A4A5C3A5BFA1BC.txt" Windows fine "")
expect_check(WindowsJapaneseAndSpace "D:/${tsuitta} x/wiki/A4A2.txt" Windows fine "")
expect_check(WindowsUnc "\\\\server\\share\\wiki\\A4A2.txt" Windows fine "")
expect_check(WindowsDriveRelative "D:wikiwikiA5C4.txt" Windows fatal
             "is not an absolute Windows path: give a drive letter or a UNC path")
expect_check(WindowsSlashOnly "/srv/wiki/A4A2.txt" Windows fatal "is not an absolute Windows path")
expect_check(WindowsNotWiki "D:\\pages\\A4A2.txt" Windows warning
             "is not of the wiki's form .../wiki/NAME.txt")
expect_check(WindowsLowerCaseName "D:\\w\\wiki\\a4a2.txt" Windows warning "upper-case hexadecimal")
expect_check(LinuxPlain "/srv/wiki/wiki/A5C4A5A4A5C3A5BFA1BC.txt" Linux fine "")
expect_check(LinuxRelative "relwiki/ABCD.txt" Linux fatal "is not an absolute path: it must begin")
expect_check(LinuxDriveLetter "D:/wiki/wiki/A4A2.txt" Linux fatal "is not an absolute path")
expect_check(LinuxBackslashIsNoSeparator "/srv/wiki\\wiki/A4A2.txt" Linux warning
             "-DWIKI_DIR=DIR -DPAGE_NAME=NAME computes it")

# Paths that Windows would change, from the table that set-page-file's test runs too: each row
# as a Windows configuration meets it (the paths are not of the wiki's form: fine means a warning
# at most), and the name of the trouble.
file(STRINGS "${WINDOWS_PAGE_PATHS}" rows)
set(row_count 0)
foreach(row IN LISTS rows)
  if(row MATCHES "^#" OR row STREQUAL "")
    continue()
  endif()
  if(NOT row MATCHES "^([^\t]+)\t([^\t]+)\t([^\t]+)$")
    message(SEND_ERROR "windows_page_paths.tsv: a row not of three fields: ${row}")
    continue()
  endif()
  set(outcome "${CMAKE_MATCH_1}")
  set(path "${CMAKE_MATCH_2}")
  set(name "${CMAKE_MATCH_3}")
  math(EXPR row_count "${row_count} + 1")
  refresh_windows_path_change(change "${path}")
  if(outcome STREQUAL "fine")
    if(NOT change STREQUAL "")
      message(SEND_ERROR "${name}: \"${path}\" was found to change: ${change}")
    endif()
    execute_process(COMMAND "${CMAKE_COMMAND}" "-DPAGE_FILE_PATH=${path}" -DSYSTEM=Windows
                            -P "${MODULE}" RESULT_VARIABLE status ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
      message(SEND_ERROR "${name}: \"${path}\" was refused: ${err}")
    endif()
  else()
    string(FIND "${change}" "${outcome}" at)
    if(at EQUAL -1)
      message(SEND_ERROR "${name}: \"${path}\" gave \"${change}\", not \"${outcome}\"")
    endif()
    # "cmake -D" drops the spaces that end a value: such a path never reaches a configuration.
    if(NOT path MATCHES " $")
      expect_check(${name} "${path}" Windows fatal "is a path that Windows would change: ${change}")
    endif()
  endif()
endforeach()
if(row_count EQUAL 0)
  message(SEND_ERROR "no rows in ${WINDOWS_PAGE_PATHS}")
endif()

# A page name that cannot be a page file's: fatal, with the reason.
string(ASCII 240 159 152 128 emoji)
string(ASCII 255 not_utf8)
foreach(case "${emoji};has no EUC-JP-MS code" "${not_utf8};is not UTF-8 text")
  list(GET case 0 page_name)
  list(GET case 1 message_part)
  execute_process(COMMAND "${CMAKE_COMMAND}" "-DPAGE_NAME=${page_name}" -P "${MODULE}"
                  RESULT_VARIABLE status ERROR_VARIABLE err)
  string(REPLACE "\n" " " err "${err}")
  string(REGEX REPLACE " +" " " err "${err}")
  string(FIND "${err}" "${message_part}" at)
  if(status EQUAL 0 OR at EQUAL -1)
    message(SEND_ERROR "PAGE_NAME \"${message_part}\": status ${status}: ${err}")
  endif()
endforeach()
