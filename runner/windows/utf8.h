#pragma once

#include <string>

// UTF-8 form of a wide text, read up to 32767 units (0x7FFF). No text, or text that is not valid UTF-16, gives an
// empty result, never a partial one. A surrogate pair that the cut would split is dropped whole.
std::string utf8FromWide(const wchar_t* text);
