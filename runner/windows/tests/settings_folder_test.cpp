/*
 * Checks how a settings folder path is built from version-resource strings. Each name is reduced
 * to one valid folder level, and the company and product names go under the roaming
 * application-data folder, with a fallback when a name is missing. A version-resource lookup
 * supplies the names. The last case makes the real folder for this test program from its own
 * resource.
 */
#include <doctest.h>
#include <windows.h>
// After windows.h, which they build on.
#include <knownfolders.h>
#include <shlobj.h>

#include <string>

#include "windows_settings_folder.h"

namespace {

std::wstring roaming() {
  PWSTR found = nullptr;
  // The shell allocates the path with COM's task allocator, so it is copied and then freed with
  // CoTaskMemFree.
  REQUIRE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &found)));
  std::wstring folder = found;
  CoTaskMemFree(found);
  return folder;
}

std::wstring folderOfThisProgram() {
  const std::wstring self = zelvaro::runningProgramFile();
  // Everything before the last backslash. The program under test is expected in this same folder.
  return self.substr(0, self.find_last_of(L'\\'));
}

}  // namespace

TEST_CASE("a name becomes one safe folder level") {
  struct Case {
    const char* name;
    std::wstring given;
    std::wstring expected;
  };
  // Forbidden characters become underscores one for one. Trailing blanks are stripped before
  // trailing dots, which is why a name ending in " ." keeps its blank. Results are cut to 255
  // units, and an empty result means the level is absent.
  const Case cases[] = {
      {"plain", L"zelvaro", L"zelvaro"},
      {"every forbidden character", L"a<b>c:d\"e/f\\g|h?i*j", L"a_b_c_d_e_f_g_h_i_j"},
      {"trailing blanks", L"zelvaro   ", L"zelvaro"},
      {"trailing dots after the blanks", L"zelvaro.. ", L"zelvaro"},
      {"a blank before dots stays", L"zelvaro .", L"zelvaro "},
      {"inner blanks and dots stay", L"com.orlathe  x", L"com.orlathe  x"},
      {"only dots and blanks: absent", L"..  ", L""},
      {"empty: absent", L"", L""},
      {"cut to 255", std::wstring(300, L'z'), std::wstring(255, L'z')},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    CHECK(zelvaro::safeFolderName(c.given) == c.expected);
  }
}

TEST_CASE("the settings folder is the roaming folder, the company and the product") {
  using zelvaro::settingsFolderPath;
  // Arguments are the roaming folder, company, product and fallback. An empty product uses the
  // fallback, a company that reduces to nothing (such as "...") is left out, and each name passes
  // through the same reduction, so "a:b" becomes "a_b".
  CHECK(settingsFolderPath(L"C:\\R", L"com.orlathe", L"zelvaro", L"zelvaro") == L"C:\\R\\com.orlathe\\zelvaro");
  CHECK(settingsFolderPath(L"C:\\R", L"", L"zelvaro", L"prog") == L"C:\\R\\zelvaro");
  CHECK(settingsFolderPath(L"C:\\R", L"...", L"zelvaro", L"prog") == L"C:\\R\\zelvaro");
  CHECK(settingsFolderPath(L"C:\\R", L"com.orlathe", L"", L"prog") == L"C:\\R\\com.orlathe\\prog");
  CHECK(settingsFolderPath(L"C:\\R", L"a:b", L"c*", L"prog") == L"C:\\R\\a_b\\c_");
}

TEST_CASE("version strings come from 04e4, then from 04b0") {
  const std::wstring program = folderOfThisProgram() + L"\\zelvaro.exe";
  CHECK(zelvaro::versionString(program, L"CompanyName") == L"com.orlathe");
  CHECK(zelvaro::versionString(program, L"ProductName") == L"zelvaro");
  CHECK(zelvaro::versionString(program, L"NoSuchName").empty());

  // The test program's own company string holds ":" and "?", which the last test case needs in
  // order to show the reduction.
  CHECK(zelvaro::versionString(zelvaro::runningProgramFile(), L"CompanyName") == L"Zelvaro Tests: Runner?");
  CHECK(zelvaro::versionString(folderOfThisProgram() + L"\\no-such-file.exe", L"CompanyName").empty());
}

TEST_CASE("the running program's settings folder is made from its own version resource") {
  // The expected path is the test program's company and product with forbidden characters turned
  // into "_". The folder is removed first, so the first call has to create it.
  const std::wstring expected = roaming() + L"\\Zelvaro Tests_ Runner_\\settings folder";
  RemoveDirectoryW(expected.c_str());
  CHECK(zelvaro::windowsSettingsFolder() == expected);
  const DWORD attributes = GetFileAttributesW(expected.c_str());
  CHECK(attributes != INVALID_FILE_ATTRIBUTES);
  CHECK((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
  // Made once, found again.
  CHECK(zelvaro::windowsSettingsFolder() == expected);
}
