/*
 * Builds the report lines the runner's tests read. stubReport appends one line to the file named
 * by ZELVARO_STUB_REPORT, opening and closing it on every call. It does nothing when the variable
 * is unset or the file cannot be opened. stubUtf8 and stubReportLayout turn wide text and window
 * geometry into such lines.
 */
#include "stub_report.h"

#include <cstdio>
#include <cstdlib>

void stubReport(const std::string& line) {
  const wchar_t* path = _wgetenv(L"ZELVARO_STUB_REPORT");
  if (path == nullptr) {
    return;
  }
  // The file is reopened in append mode for each line, so earlier lines stay in the file and each
  // line is closed before the next call.
  FILE* file = _wfopen(path, L"ab");
  if (file == nullptr) {
    return;
  }
  std::fprintf(file, "%s\n", line.c_str());
  std::fclose(file);
}

std::string stubUtf8(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  // The size counts the terminator, so 1 means an empty text and 0 a failed conversion; both give
  // an empty string.
  if (size <= 1) {
    return {};
  }
  std::string result(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
  result.resize(static_cast<size_t>(size) - 1);
  return result;
}

void stubReportLayout(const std::string& tag, HWND view) {
  const HWND root = GetAncestor(view, GA_ROOT);
  RECT window{};
  RECT client{};
  RECT child{};
  GetWindowRect(root, &window);
  GetClientRect(root, &client);
  GetWindowRect(view, &child);
  // Turns the child's screen rectangle into client coordinates of the root, so a view that fills
  // the client area reports 0,0.
  MapWindowPoints(HWND_DESKTOP, root, reinterpret_cast<POINT*>(&child), 2);
  char line[256];
  std::snprintf(line, sizeof(line),
                "%s window=%ld,%ld,%ld,%ld client=%ld,%ld child=%ld,%ld,%ld,%ld focus=%d visible=%d", tag.c_str(),
                window.left, window.top, window.right - window.left, window.bottom - window.top,
                client.right - client.left, client.bottom - client.top, child.left, child.top, child.right - child.left,
                child.bottom - child.top, GetFocus() == view ? 1 : 0, IsWindowVisible(root) ? 1 : 0);
  stubReport(line);
}
