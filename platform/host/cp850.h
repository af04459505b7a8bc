// Code page 850, the DOS text of the point-of-sale application.
//
// The command file, the profile and the console texts are code page 850
// bytes. These conversions turn them into UTF-8 (a Linux terminal) or
// UTF-16 (the Windows system calls and console) and back. Bytes below 0x80
// are ASCII and pass unchanged; every byte has a character, so text never
// loses anything on the way out.
#pragma once

#include <string>
#include <string_view>

namespace tamiro {

// The UTF-8 form of a code page 850 text (bytes below 0x80 unchanged).
std::string cp850_to_utf8(std::string_view text);

// The UTF-16 form of a code page 850 text.
std::u16string cp850_to_utf16(std::string_view text);

// The code page 850 form of a UTF-16 text; a character the code page does
// not have becomes "?".
std::string utf16_to_cp850(std::u16string_view text);

}  // namespace tamiro
