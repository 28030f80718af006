# The Windows deployment note (cmake/windows-note.cmake): CRLF line ends, and a UTF-8 byte order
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
