/*
 * Registers the running program under the current user's classes as the opener of zelvaro: links.
 * The scheme key and its open command are written only when the stored command differs from this
 * program file's.
 */
#include <windows.h>

#include <string>

#include "link_handler.h"
#include "logging.h"
#include "windows_settings_folder.h"

namespace zelvaro {

namespace {

constexpr wchar_t kSchemeKey[] = L"Software\\Classes\\zelvaro";
constexpr wchar_t kCommandKey[] = L"Software\\Classes\\zelvaro\\shell\\open\\command";

std::wstring registeredCommand() {
  DWORD bytes = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, kCommandKey, nullptr, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) != ERROR_SUCCESS)
    return {};
  // The size counts the terminating null, so the string is made large enough for it and cut back
  // afterwards.
  std::wstring command(bytes / sizeof(wchar_t), L'\0');
  if (RegGetValueW(HKEY_CURRENT_USER, kCommandKey, nullptr, RRF_RT_REG_SZ, nullptr, command.data(), &bytes) !=
      ERROR_SUCCESS)
    return {};
  // Cut at the first null, so the comparison sees only the text.
  command.resize(wcsnlen(command.c_str(), command.size()));
  return command;
}

bool setText(const wchar_t* key, const wchar_t* name, const std::wstring& value) {
  // The size passed counts the terminating null that REG_SZ data carries.
  return RegSetKeyValueW(HKEY_CURRENT_USER, key, name, REG_SZ, value.c_str(),
                         DWORD((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

}  // namespace

void registerLinkHandler() {
  const std::wstring program = runningProgramFile();
  if (program.empty())
    return;
  // The link is one quoted argument: whatever it holds, it cannot become a second one.
  const std::wstring command = L"\"" + program + L"\" \"%1\"";
  // When the stored command matches, ordinary starts write nothing.
  if (registeredCommand() == command)
    return;
  // The empty "URL Protocol" value marks the key as a URL scheme; the writes stop at the first
  // failure.
  if (!setText(kSchemeKey, nullptr, L"URL:Zelvaro meeting link") || !setText(kSchemeKey, L"URL Protocol", L"") ||
      !setText(kCommandKey, nullptr, command))
    qCWarning(lcCore) << "cannot register as the handler of zelvaro: links";
}

}  // namespace zelvaro
