# The text notes of the Windows zip: configured from a template with CRLF line ends, and written
# as UTF-8 with a byte order mark when they hold non-ASCII text (the Japanese guide, a Japanese
# page file path), so that every Notepad reads them as UTF-8; an ASCII note stays plain.
#
#   refresh_configure_note(INPUT OUTPUT)   @VARIABLES@ of the caller's scope are replaced
#   refresh_deploy_guides(TABLE OUTPUT_DIR)
#       the deployment guides DEPLOY.txt and DEPLOY.ja.txt from their table of steps
#       (packaging/windows/deploy-steps.txt, which says how it is written), and for the test
#       that types their commands into cmd.exe: deploy-commands.txt, each command on a line,
#       and deploy-commands.expected, what run-in-cmd.exe shows when each command starts
#       print-arguments.exe in place of its program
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

function(refresh_deploy_guides table output_dir)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${table}")
  file(READ "${table}" rest)
  string(REPLACE "\r" "" rest "${rest}")
  # Line by line with string(FIND), not as a CMake list: a line may hold ";" and "[".
  set(en "")
  set(ja "")
  set(commands "")
  set(expected "")
  set(number 0)
  while(NOT rest STREQUAL "")
    math(EXPR number "${number} + 1")
    string(FIND "${rest}" "\n" end)
    if(end EQUAL -1)
      set(line "${rest}")
      set(rest "")
    else()
      string(SUBSTRING "${rest}" 0 ${end} line)
      math(EXPR end "${end} + 1")
      string(SUBSTRING "${rest}" ${end} -1 rest)
    endif()
    if(line STREQUAL "")
      string(APPEND en "\n")
      string(APPEND ja "\n")
    elseif(line MATCHES "^#")
    elseif(line MATCHES "^(en|ja)( (.*))?$")
      string(APPEND ${CMAKE_MATCH_1} "${CMAKE_MATCH_3}\n")
    elseif(line MATCHES "^\\| (.*)$")
      string(APPEND en "${CMAKE_MATCH_1}\n")
      string(APPEND ja "${CMAKE_MATCH_1}\n")
    elseif(line MATCHES "^\\$ (.+)$")
      string(APPEND en "    ${CMAKE_MATCH_1}\n")
      string(APPEND ja "    ${CMAKE_MATCH_1}\n")
      string(APPEND commands "${CMAKE_MATCH_1}\n")
      string(APPEND expected "$ ${CMAKE_MATCH_1}\n")
    elseif(line MATCHES "^> (.+)$")
      if(commands STREQUAL "")
        message(FATAL_ERROR "${table}:${number}: what a command gives its program, before any command")
      endif()
      string(APPEND expected "> ${CMAKE_MATCH_1}\n")
    else()
      message(FATAL_ERROR "${table}:${number}: a line of no known kind: ${line}")
    endif()
  endwhile()
  # The table's own empty lines after its comment start no guide.
  string(REGEX REPLACE "^\n+" "" en "${en}")
  string(REGEX REPLACE "^\n+" "" ja "${ja}")
  file(MAKE_DIRECTORY "${output_dir}")
  foreach(language en ja)
    set(name DEPLOY.txt)
    if(language STREQUAL "ja")
      set(name DEPLOY.ja.txt)
    endif()
    file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/${name}.in" "${${language}}")
    refresh_configure_note("${CMAKE_CURRENT_BINARY_DIR}/${name}.in" "${output_dir}/${name}")
  endforeach()
  file(WRITE "${output_dir}/deploy-commands.txt" "${commands}")
  file(WRITE "${output_dir}/deploy-commands.expected" "${expected}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  refresh_configure_note("${INPUT}" "${OUTPUT}")
endif()
