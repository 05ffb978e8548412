/*
 * Shows notifications through one notification-area icon owned by a hidden message-only window.
 * show adds the icon on first use, then sets its balloon text. withdraw deletes the icon.
 * windowProc finds the object through the window's user data and reports clicks through
 * notifyOpened. iconShown_ tracks whether the shell currently has the icon.
 */
#include "windows_tray_notifier.h"

#include <shellapi.h>

#include <algorithm>

#include "logging.h"

namespace zelvaro {

namespace {

constexpr UINT kIconMessage = WM_APP + 1;
constexpr UINT kIconId = 1;
constexpr wchar_t kWindowClass[] = L"ZelvaroTrayNotifier";
// The program's own icon (its resource script's IDI_APP_ICON).
constexpr WORD kProgramIcon = 101;

// Copies plain text into a fixed field, cut to fit.
template <std::size_t N>
void copyInto(wchar_t (&field)[N], const QString& text) {
  const std::wstring wide = text.toStdWString();
  // A field of 64 characters keeps at most 63, plus the terminator.
  const std::size_t length = std::min(wide.size(), N - 1);
  std::copy_n(wide.begin(), length, field);
  field[length] = L'\0';
}

}  // namespace

WindowsTrayNotifier::WindowsTrayNotifier() {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = &WindowsTrayNotifier::windowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kWindowClass;
  RegisterClassW(&windowClass);  // fails harmlessly when a notifier made it before
  // HWND_MESSAGE makes the window message-only: never shown, it only receives messages.
  window_ = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, windowClass.hInstance, nullptr);
  if (window_ == nullptr)
    qCWarning(lcCore) << "cannot make the notification area's window, error" << GetLastError();
  else
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

WindowsTrayNotifier::~WindowsTrayNotifier() {
  // The icon is keyed by this window and kIconId, so it goes before the window does.
  withdraw();
  if (window_ != nullptr)
    DestroyWindow(window_);
}

NOTIFYICONDATAW WindowsTrayNotifier::iconData() const {
  NOTIFYICONDATAW data{};
  // The same window and id name the icon in every add, modify and delete.
  data.cbSize = sizeof data;
  data.hWnd = window_;
  data.uID = kIconId;
  return data;
}

void WindowsTrayNotifier::show(const QString& title, const QString& body) {
  if (window_ == nullptr)
    return;
  NOTIFYICONDATAW data = iconData();
  if (!iconShown_) {
    data.uFlags = NIF_ICON | NIF_MESSAGE | NIF_TIP;
    data.uCallbackMessage = kIconMessage;
    data.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kProgramIcon));
    copyInto(data.szTip, QStringLiteral("Zelvaro"));
    // A refused add leaves iconShown_ false, so the next show tries adding again.
    iconShown_ = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
    if (!iconShown_) {
      qCWarning(lcCore) << "the notification area refused the program's icon";
      return;
    }
  }
  // A new message replaces the one up now.
  data.uFlags = NIF_INFO;
  // Shows the info icon without playing a sound.
  data.dwInfoFlags = NIIF_INFO | NIIF_NOSOUND;
  copyInto(data.szInfoTitle, title);
  copyInto(data.szInfo, body);
  Shell_NotifyIconW(NIM_MODIFY, &data);
}

void WindowsTrayNotifier::withdraw() {
  if (!iconShown_)
    return;
  NOTIFYICONDATAW data = iconData();
  Shell_NotifyIconW(NIM_DELETE, &data);
  // The next show adds the icon again.
  iconShown_ = false;
}

LRESULT CALLBACK WindowsTrayNotifier::windowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kIconMessage) {
    auto* self = reinterpret_cast<WindowsTrayNotifier*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // The low word of lparam carries the icon's event: a click on the balloon or a left click on
    // the icon opens it.
    if (self != nullptr && (LOWORD(lparam) == NIN_BALLOONUSERCLICK || LOWORD(lparam) == WM_LBUTTONUP))
      self->notifyOpened();
    // Every icon message counts as handled, even events other than these clicks.
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace zelvaro
