# A text note for Windows users: configured from its template with CRLF line ends, and written as
# UTF-8 with a byte order mark when it holds non-ASCII text (a Japanese page file path), so that
# every Notepad reads it as UTF-8; an ASCII note stays plain.
#
#   refresh_configure_note(INPUT OUTPUT)   @VARIABLES@ of the caller's scope are replaced
#
# Also runs as a script, for the tests: cmake -DINPUT=... -DOUTPUT=... -P cmake/windows-note.cmake

function(refresh_configure_note input output)
  get_filename_component(name "${output}" NAME)
  set(plain "${CMAKE_CURRENT_BINARY_DIR}/${name}.configured")
  configure_file("${input}" "${plain}" @ONLY NEWLINE_STYLE CRLF)
  file(READ "${plain}" hex HEX)
  # A byte of 0x80 or more at an even position of the hexadecimal text.
  if(hex MATCHES "^([0-9a-f][0-9a-f])*[89a-f][0-9a-f]")
    # The mark goes in front of the template, which is then configured the same way.
    string(ASCII 239 187 191 bom)
    file(READ "${input}" template)
    file(WRITE "${plain}.in" "${bom}${template}")
    configure_file("${plain}.in" "${plain}" @ONLY NEWLINE_STYLE CRLF)
  endif()
  # Copied only when it changed, so that an unchanged note does not make the package again.
  configure_file("${plain}" "${output}" COPYONLY)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  refresh_configure_note("${INPUT}" "${OUTPUT}")
endif()
