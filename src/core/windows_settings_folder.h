// Where the settings file lives on Windows: the user's roaming application-data folder, then the program's company
// and product names from its own version resource, each made safe as one folder level. Plain Win32, so the runner's
// tests reach it without Qt.
#pragma once

#include <string>

namespace zelvaro {

// A name made safe as one folder level: characters Windows forbids become "_", trailing blanks and then trailing dots
// go, at most 255 characters. Empty means the name is absent.
std::wstring safeFolderName(std::wstring name);

// The folder for the given roaming folder, names from the version resource (empty when absent) and the program
// file's name without its extension, which stands in for an absent product name.
std::wstring settingsFolderPath(const std::wstring& roaming, const std::wstring& company, const std::wstring& product,
                                const std::wstring& programName);

// A string of a file's version resource, from language 0409 with code page 04e4, else 04b0; empty when absent.
std::wstring versionString(const std::wstring& file, const wchar_t* name);

// The full path of the running program's file; empty when Windows cannot tell.
std::wstring runningProgramFile();

// The running program's settings folder, created with its parents when missing; empty when none can be determined
// or when its full path would be 261 characters or longer.
std::wstring windowsSettingsFolder();

}  // namespace zelvaro
