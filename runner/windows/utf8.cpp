#include "utf8.h"

#include <windows.h>

#include <cwchar>

namespace {

constexpr size_t kMaxUnits = 0x7FFF;

bool isHighSurrogate(wchar_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLowSurrogate(wchar_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Cuts at kMaxUnits, but before a pair that straddles the cut: half a pair would make a valid text fail as a whole.
int unitsToConvert(const wchar_t* text) {
  size_t length = wcsnlen(text, kMaxUnits + 1);
  if (length <= kMaxUnits) {
    return static_cast<int>(length);
  }
  length = kMaxUnits;
  if (isHighSurrogate(text[length - 1]) && isLowSurrogate(text[length])) {
    --length;
  }
  return static_cast<int>(length);
}

}  // namespace

std::string utf8FromWide(const wchar_t* text) {
  if (text == nullptr) {
    return {};
  }
  const int units = unitsToConvert(text);
  const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, units, nullptr, 0, nullptr, nullptr);
  if (size == 0) {
    return {};
  }
  std::string result(static_cast<size_t>(size), '\0');
  if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, units, result.data(), size, nullptr, nullptr) == 0) {
    return {};
  }
  return result;
}
