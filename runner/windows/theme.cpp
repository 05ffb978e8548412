/*
 * Reads the user's AppsUseLightTheme setting and sets the window's dark-mode attribute to match.
 * When the setting cannot be read, it does nothing.
 */
#include "theme.h"

#include <dwmapi.h>

namespace {

constexpr DWORD kUseImmersiveDarkMode = 20;  // DWMWA_USE_IMMERSIVE_DARK_MODE, missing from older headers

}  // namespace

std::optional<DWORD> appsUseLightTheme() {
  DWORD value = 0;
  DWORD size = sizeof(value);
  const LSTATUS status =
      RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                   L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
  // RRF_RT_REG_DWORD makes a value of any other type fail, so a setting stored as text is treated
  // as absent.
  if (status != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return value;
}

void applyTitleBarTheme(HWND window) {
  const std::optional<DWORD> light = appsUseLightTheme();
  if (!light) {
    return;
  }
  const BOOL dark = *light == 0 ? TRUE : FALSE;
  DwmSetWindowAttribute(window, kUseImmersiveDarkMode, &dark, sizeof(dark));
}
