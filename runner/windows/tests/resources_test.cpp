/*
 * Checks what is compiled into the program's executable in the tests' folder. The version block is
 * read through the version API. The manifest and the icon group are read by loading the file as a
 * data image, which runs none of its code. ProgramResources frees that image when it goes.
 */
#include <doctest.h>
#include <windows.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "resource.h"
#include "runner_process.h"

namespace {

std::wstring programPath() {
  return testFolder() + L"\\zelvaro.exe";
}

// The program's resources, loaded without running it.
struct ProgramResources {
  // Loaded as a data file and image resource only, so resources can be found by name and type
  // without the program starting; the destructor releases it.
  HMODULE module =
      LoadLibraryExW(programPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ~ProgramResources() { FreeLibrary(module); }

  std::string bytes(const wchar_t* name, const wchar_t* type) const {
    const HRSRC resource = FindResourceW(module, name, type);
    // An absent resource gives an empty text, so the later checks fail instead of reading through
    // a null pointer.
    if (resource == nullptr) {
      return {};
    }
    // The bytes are copied into the returned text, so it stays valid after the module is freed.
    const auto* data = static_cast<const char*>(LockResource(LoadResource(module, resource)));
    return std::string(data, SizeofResource(module, resource));
  }
};

}  // namespace

TEST_CASE("the version block carries the product's version and names") {
  const std::wstring path = programPath();
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
  REQUIRE(size > 0);
  std::vector<BYTE> block(size);
  REQUIRE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixedSize = 0;
  // The root query returns the fixed-size block. Each 32-bit version field holds two 16-bit parts,
  // with the high word first.
  REQUIRE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize));
  CHECK(fixed->dwFileVersionMS == 0x00010000);
  CHECK(fixed->dwFileVersionLS == 0x00010002);
  CHECK(fixed->dwProductVersionMS == 0x00010000);
  CHECK(fixed->dwProductVersionLS == 0x00010002);

  const std::pair<const wchar_t*, const wchar_t*> strings[] = {
      {L"CompanyName", L"com.orlathe"}, {L"FileDescription", L"zelvaro"},      {L"FileVersion", L"1.0.1+2"},
      {L"InternalName", L"zelvaro"},    {L"OriginalFilename", L"zelvaro.exe"}, {L"ProductName", L"zelvaro"},
      {L"ProductVersion", L"1.0.1+2"},
  };
  for (const auto& [key, expected] : strings) {
    // Strings are looked up in the 040904e4 table only, and a key missing there fails the REQUIRE.
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904e4\\") + key;
    wchar_t* value = nullptr;
    UINT length = 0;
    // The key is narrowed unit by unit, which is enough for these ASCII names, so a failure shows
    // which key it was.
    CAPTURE(std::string(key, key + wcslen(key)));
    REQUIRE(VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &length));
    CHECK(std::wstring(value) == expected);
  }
}

TEST_CASE("the manifest asks for no elevation, per-monitor DPI awareness and Windows 10") {
  const ProgramResources resources;
  REQUIRE(resources.module != nullptr);
  // Resource 1 of type 24 (RT_MANIFEST). The checks search its raw bytes as text.
  const std::string manifest = resources.bytes(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  CHECK(manifest.find("level=\"asInvoker\" uiAccess=\"false\"") != std::string::npos);
  CHECK(manifest.find(">PerMonitorV2</dpiAwareness>") != std::string::npos);
  CHECK(manifest.find("<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>") != std::string::npos);
}

TEST_CASE("icon group 101 holds 256 pixels at 32 bits and 48, 32, 16 pixels at 4, 8 and 32 bits") {
  const ProgramResources resources;
  REQUIRE(resources.module != nullptr);
  // Type 14 is RT_GROUP_ICON. Its data is a 6-byte header, whose bytes 4 and 5 hold the entry
  // count little-endian, followed by one 14-byte entry per image.
  const std::string group = resources.bytes(MAKEINTRESOURCEW(IDI_APP_ICON), MAKEINTRESOURCEW(14));
  REQUIRE(group.size() >= 6);
  const size_t count = static_cast<unsigned char>(group[4]) | static_cast<unsigned char>(group[5]) << 8;
  // With 10 entries the group must be 6 + 14 × 10 = 146 bytes. Any other size means the layout was
  // misread.
  REQUIRE(group.size() == 6 + 14 * count);

  std::set<std::pair<int, int>> images;  // (size, bits per pixel); 0 stands for 256
  for (size_t i = 0; i < count; ++i) {
    const char* entry = group.data() + 6 + 14 * i;
    // Byte 0 of an entry is the width and byte 6 is the low byte of the bit count. The set ignores
    // order, and because the count must also be 10, no entry can be a duplicate.
    images.emplace(static_cast<unsigned char>(entry[0]), static_cast<unsigned char>(entry[6]));
  }
  const std::set<std::pair<int, int>> expected = {{0, 32}, {48, 4},  {48, 8}, {48, 32}, {32, 4},
                                                  {32, 8}, {32, 32}, {16, 4}, {16, 8},  {16, 32}};
  CHECK(count == 10);
  CHECK(images == expected);
}
