#pragma once

#include <windows.h>

#include <string>

// Appends a line to the file named by ZELVARO_STUB_REPORT, where the runner's tests read what the stub engine saw.
void stubReport(const std::string& line);

// The UTF-8 form of a wide text, for report lines.
std::string stubUtf8(const wchar_t* text);

// The layout of the top-level window that hosts the view, as one report line that starts with the tag.
void stubReportLayout(const std::string& tag, HWND view);
