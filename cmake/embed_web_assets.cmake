# Writes a C++ header that holds the live view's page, script and styles,
# so torvi-emu needs no files beside it.
#
#   cmake -DOUTPUT=web_assets.h -DASSETS="index.html;app.js;style.css" -P embed_web_assets.cmake
#
# Each file becomes `web_assets::k<Name>` (index.html: kIndexHtml), a
# std::string_view over a string literal written byte by byte in hex.
set(header "// Made by cmake/embed_web_assets.cmake from emulator/web/assets/: do not edit.\n")
string(APPEND header "#pragma once\n\n#include <string_view>\n\nnamespace tamiro::emulator::web_assets {\n")
foreach(asset IN LISTS ASSETS)
  get_filename_component(file_name ${asset} NAME)
  string(REGEX REPLACE "[^A-Za-z0-9]+" ";" words "${file_name}")
  set(name "k")
  foreach(word IN LISTS words)
    string(SUBSTRING ${word} 0 1 first)
    string(SUBSTRING ${word} 1 -1 rest)
    string(TOUPPER ${first} first)
    string(APPEND name "${first}${rest}")
  endforeach()
  file(READ ${asset} bytes HEX)
  # Every byte as a \xNN escape, eight to a line of adjacent string literals.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" bytes "${bytes}")
  string(REGEX REPLACE "((\\\\x[0-9a-f][0-9a-f])(\\\\x[0-9a-f][0-9a-f])(\\\\x[0-9a-f][0-9a-f])(\\\\x[0-9a-f][0-9a-f])(\\\\x[0-9a-f][0-9a-f])(\\\\x[0-9a-f][0-9a-f])(\\\\x[0-9a-f][0-9a-f])(\\\\x[0-9a-f][0-9a-f]))" "\\1\"\n    \"" bytes "${bytes}")
  string(APPEND header "\ninline constexpr char ${name}Bytes[] =\n    \"${bytes}\";\n")
  string(APPEND header "inline constexpr std::string_view ${name}(${name}Bytes, sizeof ${name}Bytes - 1);\n")
endforeach()
string(APPEND header "\n}  // namespace tamiro::emulator::web_assets\n")
file(WRITE ${OUTPUT}.tmp "${header}")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
