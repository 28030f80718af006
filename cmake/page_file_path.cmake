# The page file path: the wiki page file that refresh-icons publishes to, a built-in value of the
# executable.
#
#   refresh_page_file_name(OUT PAGE_NAME)       the file name of a page: "A5C4...BC.txt"
#   refresh_check_page_file_path(PATH SYSTEM)   fails unless PATH is absolute on SYSTEM
#                                               ("Windows" or another CMAKE_SYSTEM_NAME) and, on
#                                               Windows, opened as written; warns when it is not
#                                               of the wiki's form
#   refresh_windows_path_change(OUT PATH)       what Windows would change in PATH, or ""
#   refresh_join_page_file_path(OUT DIR NAME SYSTEM)  DIR's page file NAME
#   refresh_page_file_path_literal(OUT PATH)    PATH as a C++ literal of its bytes
#   refresh_page_file_path_source(TARGET PATH)  compiles PATH into TARGET, byte for byte
#
# Also runs as a script, for scripts/page-file-name and the tests:
#   cmake -DPAGE_NAME=NAME -P cmake/page_file_path.cmake       prints the page's file name
#   cmake -DPAGE_FILE_PATH=PATH -DSYSTEM=Windows -P cmake/page_file_path.cmake
#                                                              checks a path as a build would

include("${CMAKE_CURRENT_LIST_DIR}/../codepage/eucjp_ms.cmake")

# The wiki's name of a page file: every byte of the page name in EUC-JP-MS as two upper-case
# hexadecimal digits, then ".txt". The page name is UTF-8; each character's EUC-JP-MS bytes come
# from the project's data (codepage/eucjp_ms.txt, through codepage/eucjp_ms.cmake), so no iconv
# and no locale take part. A name that is empty, not UTF-8, or holds a character that EUC-JP-MS
# lacks stops the configuration with a message that says so.
function(refresh_page_file_name out page_name)
  if(page_name STREQUAL "")
    message(FATAL_ERROR "PAGE_NAME is empty: give the wiki page's name in UTF-8")
  endif()
  string(HEX "${page_name}" hex)
  string(TOUPPER "${hex}" hex)
  # One UTF-8 character: an ASCII byte, or a lead byte and its continuation bytes.
  set(cont "[89AB][0-9A-F]")
  set(char "[0-7][0-9A-F]|[C-D][0-9A-F]${cont}|E[0-9A-F]${cont}${cont}|F[0-4]${cont}${cont}${cont}")
  if(NOT hex MATCHES "^(${char})+$")
    message(FATAL_ERROR "PAGE_NAME \"${page_name}\" is not UTF-8 text")
  endif()
  string(REGEX MATCHALL "${char}" characters "${hex}")
  set(name "")
  foreach(c IN LISTS characters)
    codepage_eucjp_ms_bytes(bytes "${c}")
    if(bytes STREQUAL "")
      message(FATAL_ERROR "PAGE_NAME \"${page_name}\": a character of it (UTF-8 bytes ${c}) "
                          "has no EUC-JP-MS code, so the wiki can have no such page")
    endif()
    string(APPEND name "${bytes}")
  endforeach()
  set(${out} "${name}.txt" PARENT_SCOPE)
endfunction()

# What Windows would change in path, as platform/path_names.h says (this is its copy for the
# build, and tests/page_file_path_config_test.cmake runs both on one table): out is the first
# part of path that ends in a space or a dot, or that is a reserved device name (CON, PRN, AUX,
# NUL, COM1-COM9, LPT1-LPT9, in any case, with or without an extension), and why; empty when
# Windows opens path as written. A drive, the server and share of a UNC path, "." and ".." are
# no trouble; a path that begins with "\\?\" is taken as written.
function(refresh_windows_path_change out path)
  set(${out} "" PARENT_SCOPE)
  if(path MATCHES "^\\\\\\\\[?]\\\\")
    return()
  endif()
  if(path MATCHES "^[A-Za-z]:")
    string(SUBSTRING "${path}" 2 -1 path)
  elseif(path MATCHES "^[\\/][\\/]")
    string(REGEX REPLACE "^[\\/][\\/][^\\/]*[\\/]?[^\\/]*" "" path "${path}")
  endif()
  # A ";" would split the list of parts; "_" stands for it, which changes no verdict.
  string(REPLACE ";" "_" path "${path}")
  string(REGEX MATCHALL "[^\\/]+" parts "${path}")
  foreach(part IN LISTS parts)
    if(part STREQUAL "." OR part STREQUAL "..")
      continue()
    endif()
    if(part MATCHES " $")
      set(${out} "its part \"${part}\" ends in a space, which Windows drops" PARENT_SCOPE)
      return()
    endif()
    if(part MATCHES "[.]$")
      set(${out} "its part \"${part}\" ends in a dot, which Windows drops" PARENT_SCOPE)
      return()
    endif()
    string(REGEX REPLACE "[.:].*$" "" stem "${part}")
    string(REGEX REPLACE " +$" "" stem "${stem}")
    string(TOUPPER "${stem}" stem)
    if(stem MATCHES "^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])$")
      set(${out} "its part \"${part}\" is the device name ${stem}, which Windows opens as a device"
          PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

# Whether path is one the program can publish to: an absolute path of the target system (a drive
# letter or a UNC path on Windows, a leading "/" elsewhere); a relative one would be taken from
# whatever working directory a run has. On Windows, a path that Windows would change is refused
# too (refresh_windows_path_change). A path whose last directory is not "wiki" or whose file
# name is not of the wiki's form gets a warning that shows the form.
function(refresh_check_page_file_path path system)
  if(system STREQUAL "Windows")
    set(separator "[\\/]")
    set(not_separator "[^\\/]")
    if(NOT path MATCHES "^([A-Za-z]:[\\/]|[\\/][\\/])")
      message(FATAL_ERROR
              "PAGE_FILE_PATH \"${path}\" is not an absolute Windows path: give a drive letter "
              "or a UNC path, for example D:\\wiki\\wiki\\A5C4A5A4A5C3A5BFA1BC.txt")
    endif()
    refresh_windows_path_change(change "${path}")
    if(change)
      message(FATAL_ERROR "PAGE_FILE_PATH \"${path}\" is a path that Windows would change: "
                          "${change}")
    endif()
  else()
    set(separator "/")
    set(not_separator "[^/]")
    if(NOT path MATCHES "^/")
      message(FATAL_ERROR
              "PAGE_FILE_PATH \"${path}\" is not an absolute path: it must begin with \"/\", "
              "for example /srv/wiki/wiki/A5C4A5A4A5C3A5BFA1BC.txt")
    endif()
  endif()
  set(directory "")
  set(file_name "${path}")
  if(path MATCHES "(${not_separator}*)${separator}(${not_separator}*)$")
    set(directory "${CMAKE_MATCH_1}")
    set(file_name "${CMAKE_MATCH_2}")
  endif()
  if(NOT directory STREQUAL "wiki" OR NOT file_name MATCHES "^([0-9A-F][0-9A-F])+\\.txt$")
    message(WARNING
            "PAGE_FILE_PATH \"${path}\" is not of the wiki's form .../wiki/NAME.txt, where the "
            "last directory is named \"wiki\" and NAME is the page name's EUC-JP bytes as "
            "upper-case hexadecimal pairs (for example A5C4A5A4A5C3A5BFA1BC.txt); "
            "-DWIKI_DIR=DIR -DPAGE_NAME=NAME computes it")
  endif()
endfunction()

# The page file path of file_name in directory, with the separator that the directory's text
# uses ("\" on Windows when it holds one, "/" otherwise), none when it ends in one.
function(refresh_join_page_file_path out directory file_name system)
  if(directory MATCHES "/$" OR (system STREQUAL "Windows" AND directory MATCHES "\\\\$"))
    set(separator "")
  elseif(system STREQUAL "Windows" AND directory MATCHES "\\\\")
    set(separator "\\")
  else()
    set(separator "/")
  endif()
  set(${out} "${directory}${separator}${file_name}" PARENT_SCOPE)
endfunction()

# path as a C++ string literal of its UTF-8 bytes, each an escape of its own ("\x2f" "\x61"), so
# that backslashes, quotes, spaces and non-ASCII text reach the program exactly as written.
function(refresh_page_file_path_literal out path)
  string(HEX "${path}" hex)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\"\\\\x\\1\" " bytes "${hex}")
  string(STRIP "${bytes}" bytes)
  set(${out} "${bytes}" PARENT_SCOPE)
endfunction()

# Generates the source that holds path for target (page_refresh/page_file_path.cpp includes it).
function(refresh_page_file_path_source target path)
  refresh_page_file_path_literal(bytes "${path}")
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/${target}_page_file_path")
  string(CONCAT content "// Generated by CMake: the page file path's UTF-8 bytes.\n"
                "inline constexpr std::string_view kConfiguredPageFilePath = ${bytes};\n")
  file(CONFIGURE OUTPUT "${dir}/page_file_path_value.inc" CONTENT "${content}" @ONLY)
  target_include_directories(${target} PRIVATE "${dir}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(DEFINED PAGE_NAME)
    refresh_page_file_name(name "${PAGE_NAME}")
    # The name alone on standard output.
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${name}")
  elseif(DEFINED PAGE_FILE_PATH)
    refresh_check_page_file_path("${PAGE_FILE_PATH}" "${SYSTEM}")
  else()
    message(FATAL_ERROR "give -DPAGE_NAME=NAME or -DPAGE_FILE_PATH=PATH -DSYSTEM=SYSTEM")
  endif()
endif()
