#pragma once

#include <windows.h>

#include <optional>

// "AppsUseLightTheme" of the current user, when it is present as a 32-bit number.
std::optional<DWORD> appsUseLightTheme();

// Gives the window a dark title bar when the user's apps use the dark theme, a light one when they use the light
// theme, and leaves it alone when the setting cannot be read.
void applyTitleBarTheme(HWND window);
