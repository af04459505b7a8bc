# cmake -DDIR=dir -P command_file_bytes.cmake: writes the two files a
# Windows script puts around a command text to make TamiRO.cmd with
# "copy /b": inicio.bin (ESC, 0xFB) and fim.bin (ESC).
string(ASCII 27 251 start)
string(ASCII 27 end)
file(WRITE "${DIR}/inicio.bin" "${start}")
file(WRITE "${DIR}/fim.bin" "${end}")
