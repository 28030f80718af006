# The Windows deployment notes (cmake/windows-note.cmake): CRLF line ends, and a UTF-8 byte order
# mark exactly when the note holds non-ASCII text. Run with
# cmake -DMODULE=<cmake/windows-note.cmake> -DWORK_DIR=<scratch directory> -P.

cmake_policy(VERSION 3.25)
include("${MODULE}")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(CMAKE_CURRENT_BINARY_DIR "${WORK_DIR}")

file(WRITE "${WORK_DIR}/note.in" "Page file:\n    @PAGE_FILE_PATH@\nend\n")
string(ASCII 227 131 132 tsu)  # katakana "tsu" in UTF-8
foreach(case "ascii;D:\\wiki\\wiki\\A5C4.txt;"
             "japanese;D:\\${tsu}\\wiki\\A5C4.txt;efbbbf")
  list(GET case 0 name)
  list(GET case 1 PAGE_FILE_PATH)
  list(LENGTH case fields)
  set(mark "")
  if(fields GREATER 2)
    list(GET case 2 mark)
  endif()
  refresh_configure_note("${WORK_DIR}/note.in" "${WORK_DIR}/${name}.txt")
  file(READ "${WORK_DIR}/${name}.txt" hex HEX)
  string(HEX "${PAGE_FILE_PATH}" path_hex)
  # "Page file:" CR LF, four spaces, the path, CR LF, "end" CR LF.
  set(expected "${mark}506167652066696c653a0d0a20202020${path_hex}0d0a656e640d0a")
  if(NOT hex STREQUAL expected)
    message(SEND_ERROR "${name}: the note is ${hex}, expected ${expected}")
  endif()
endforeach()

# The guides from the real table of steps: the Japanese one with the mark, the English one plain
# while its page file path is ASCII, both in CRLF; and docs/operating.md shows in its bat blocks
# only commands of that table, so that it cannot drift from the guides.
set(PAGE_FILE_PATH "C:\\refresh-icons\\wiki\\A5C4.txt")
set(PROJECT_VERSION 1.0.0)
set(REFRESH_PACKAGE_DIR refresh-icons-1.0.0-windows-x64)
refresh_deploy_guides("${TABLE}" "${WORK_DIR}/guides")
string(HEX "refresh-icons 1.0.0" title)
string(HEX "    ${PAGE_FILE_PATH}" path_line)
foreach(case "DEPLOY.txt;" "DEPLOY.ja.txt;efbbbf")
  list(GET case 0 name)
  list(GET case 1 mark)
  # Byte pairs of the hexadecimal text: (..)* keeps each match at a byte's start.
  file(READ "${WORK_DIR}/guides/${name}" hex HEX)
  if(NOT hex MATCHES "^${mark}${title}")
    message(SEND_ERROR "${name} does not begin with ${mark} and its title: ${hex}")
  endif()
  if(hex MATCHES "^0a" OR hex MATCHES "^(..)*(0[0-9abcef]|[1-9a-f][0-9a-f])0a")
    message(SEND_ERROR "${name}: a line ends in LF alone")
  endif()
  if(NOT hex MATCHES "^(..)*0d0a${path_line}0d0a")
    message(SEND_ERROR "${name} does not name the page file ${PAGE_FILE_PATH}")
  endif()
endforeach()

file(READ "${WORK_DIR}/guides/deploy-commands.txt" commands)
file(READ "${OPERATING}" operating)
string(REGEX MATCHALL "```bat\n[^`]*```" blocks "${operating}")
if(blocks STREQUAL "")
  message(SEND_ERROR "${OPERATING} has no bat block of the guides' commands")
endif()
foreach(block IN LISTS blocks)
  string(REGEX REPLACE "^```bat\n(.*)```$" "\\1" block "${block}")
  string(REGEX MATCHALL "[^\n]+" quoted "${block}")
  foreach(command IN LISTS quoted)
    string(FIND "\n${commands}" "\n${command}\n" at)
    if(at EQUAL -1)
      message(SEND_ERROR "${OPERATING} shows a command that the guides do not: ${command}")
    endif()
  endforeach()
endforeach()
