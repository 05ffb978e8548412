/*
 * Finds and creates the per-user settings folder on Windows. windowsSettingsFolder reads the
 * roaming folder and the running program's path, and takes the company and product names from that
 * program's version resource. settingsFolderPath joins them, with safeFolderName cleaning each
 * name. Paths over 260 characters are rejected, and the folder is made with its parents. A failure
 * at any step yields an empty string instead of an error.
 */
#include "windows_settings_folder.h"

#include <windows.h>
// After windows.h, which they build on.
#include <knownfolders.h>
#include <shlobj.h>

#include <vector>

namespace zelvaro {

namespace {

// The longest name one folder level may have.
constexpr std::size_t kLongestName = 255;
// The classic Win32 path limit, the same count as MAX_PATH.
constexpr std::size_t kLongestPath = 260;

std::wstring roamingFolder() {
  PWSTR found = nullptr;
  std::wstring folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &found)))
    folder = found;
  // Freed whether or not the call succeeded; CoTaskMemFree accepts null.
  CoTaskMemFree(found);
  return folder;
}

// The file's name without folder and extension.
std::wstring baseName(const std::wstring& path) {
  // Keeps what follows the last backslash or slash; with neither, the whole path is the name.
  std::wstring name = path.substr(path.find_last_of(L"\\/") == std::wstring::npos ? 0 : path.find_last_of(L"\\/") + 1);
  const std::size_t dot = name.find_last_of(L'.');
  // Only the last dot is cut: "a.b.exe" gives "a.b", and a name without a dot comes back whole.
  return dot == std::wstring::npos ? name : name.substr(0, dot);
}

}  // namespace

std::wstring runningProgramFile() {
  // Starts at MAX_PATH characters and doubles until the whole path fits.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
    if (length == 0)
      return {};
    // A length equal to the buffer size means the path was cut short, so only a smaller length is
    // taken as complete.
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::wstring safeFolderName(std::wstring name) {
  for (wchar_t& c : name)
    if (std::wstring_view(L"<>:\"/\\|?*").find(c) != std::wstring_view::npos)
      c = L'_';
  // Blanks go before dots: "Acme. " loses the blank, then the dot, leaving "Acme".
  while (!name.empty() && name.back() == L' ')
    name.pop_back();
  while (!name.empty() && name.back() == L'.')
    name.pop_back();
  if (name.size() > kLongestName)
    name.resize(kLongestName);
  return name;
}

std::wstring settingsFolderPath(const std::wstring& roaming, const std::wstring& company, const std::wstring& product,
                                const std::wstring& programName) {
  std::wstring folder = roaming;
  // An absent or wholly stripped company adds no level, giving roaming\Product instead of
  // roaming\Company\Product.
  if (const std::wstring safeCompany = safeFolderName(company); !safeCompany.empty())
    folder += L"\\" + safeCompany;
  const std::wstring safeProduct = safeFolderName(product);
  // For example, an empty product with program "C:\x\zelvaro.exe" ends in roaming\zelvaro;
  // programName is used as given, without safeFolderName.
  return folder + L"\\" + (safeProduct.empty() ? programName : safeProduct);
}

std::wstring versionString(const std::wstring& file, const wchar_t* name) {
  DWORD unused = 0;
  const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &unused);
  if (size == 0)
    return {};
  std::vector<unsigned char> info(size);
  if (!GetFileVersionInfoW(file.c_str(), 0, size, info.data()))
    return {};
  // Tried in this order; the first table with a non-empty value wins.
  for (const wchar_t* table : {L"040904e4", L"040904b0"}) {
    const std::wstring key = std::wstring(L"\\StringFileInfo\\") + table + L"\\" + name;
    void* value = nullptr;
    UINT length = 0;
    if (VerQueryValueW(info.data(), key.c_str(), &value, &length) && value != nullptr && length > 0)
      return std::wstring(static_cast<const wchar_t*>(value));
  }
  return {};
}

std::wstring windowsSettingsFolder() {
  const std::wstring roaming = roamingFolder();
  const std::wstring program = runningProgramFile();
  if (roaming.empty() || program.empty())
    return {};
  const std::wstring folder = settingsFolderPath(roaming, versionString(program, L"CompanyName"),
                                                 versionString(program, L"ProductName"), baseName(program));
  if (folder.size() > kLongestPath)
    return {};
  const int made = SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
  // An existing folder counts as success, so every start after the first returns the same path.
  if (made != ERROR_SUCCESS && made != ERROR_ALREADY_EXISTS && made != ERROR_FILE_EXISTS)
    return {};
  return folder;
}

}  // namespace zelvaro
