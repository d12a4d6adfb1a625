// UTF-8 validation and repair, and UTF-16 conversion for file paths.
#pragma once

#include "text.h"

#include <stdint.h>

namespace quorl::rt {

bool utf8_valid(Str bytes);
// Appends bytes to out with every ill-formed sequence replaced by U+FFFD, one
// replacement per maximal ill-formed subpart (the Unicode recommended practice).
void utf8_append_lossy(String& out, Str bytes);
String utf8_lossy(Str bytes);

// UTF-8 (assumed valid; ill-formed parts become U+FFFD) to UTF-16 code units,
// followed by a terminating 0 that is not counted in the size.
Vec<char16_t> utf16_from_utf8(Str text);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
String utf8_from_utf16(const char16_t* units, size_t count);

}  // namespace quorl::rt
