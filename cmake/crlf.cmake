# cmake -DSOURCE=in -DTARGET=out -P crlf.cmake: copies a text file with
# CR LF line ends (what Windows tools and the DOS-era profile reader expect),
# whatever line ends the source has.
file(READ "${SOURCE}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${TARGET}" "${text}")
