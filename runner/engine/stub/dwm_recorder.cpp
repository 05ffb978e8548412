// Wine accepts DwmSetWindowAttribute without applying it, so the test build records the runner's calls instead: this
// definition takes the place of dwmapi's import (mingw's header declares it without dllimport, so the call binds to
// the first definition the linker meets), and each call is reported, then passed on to dwmapi.dll.
#include <windows.h>

#include <string>

#include "stub_report.h"

namespace {

using SetWindowAttribute = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);

}  // namespace

extern "C" HRESULT WINAPI DwmSetWindowAttribute(HWND window, DWORD attribute, LPCVOID value, DWORD size) {
  std::string line = "dwm attribute=" + std::to_string(attribute) + " size=" + std::to_string(size);
  if (size == sizeof(BOOL)) {
    line += " value=" + std::to_string(*static_cast<const BOOL*>(value));
  }
  stubReport(line);
  const HMODULE dwmapi = LoadLibraryW(L"dwmapi.dll");
  const auto real = dwmapi ? reinterpret_cast<SetWindowAttribute>(
                                 reinterpret_cast<void (*)()>(GetProcAddress(dwmapi, "DwmSetWindowAttribute")))
                           : nullptr;
  const HRESULT result = real ? real(window, attribute, value, size) : E_NOTIMPL;
  if (dwmapi != nullptr) {
    FreeLibrary(dwmapi);
  }
  return result;
}
