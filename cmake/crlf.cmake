# cmake -DSOURCE=in -DTARGET=out [-DVERSION=v] [-DBOM=ON] -P crlf.cmake:
# copies a text file with CR LF line ends (what Windows tools and the
# DOS-era profile reader expect), whatever line ends the source has.
# @VERSION@ becomes VERSION when it is given; BOM puts the UTF-8 byte order
# mark in front, so that Notepad reads a UTF-8 text as UTF-8.
cmake_minimum_required(VERSION 3.25)
file(READ "${SOURCE}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
if(DEFINED VERSION)
  string(REPLACE "@VERSION@" "${VERSION}" text "${text}")
endif()
if(BOM)
  string(ASCII 239 187 191 bom)
  set(text "${bom}${text}")
endif()
file(WRITE "${TARGET}" "${text}")
