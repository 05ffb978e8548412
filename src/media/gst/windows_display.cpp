/*
 * Lists monitors and user-visible top-level windows as desktop sources and builds a GStreamer
 * capture element for a chosen one. Screen ids are "screen:" plus a position in the current
 * monitor enumeration, and window ids are "window:" plus the HWND's numeric value, so createSource
 * and presence decode that value back into a handle. A window is captured as the desktop rectangle
 * it covers when the source is made. presence gives a liveness check only for windows.
 */
#include "windows_display.h"

#include <windows.h>
// After windows.h, which it builds on.
#include <dwmapi.h>

namespace zelvaro::media::gst {

namespace {

const QString kScreenPrefix = QStringLiteral("screen:");
const QString kWindowPrefix = QStringLiteral("window:");

struct Monitor {
  RECT area{};
  QString name;
};

std::vector<Monitor> monitors() {
  std::vector<Monitor> found;
  // With no DC and no clip rectangle, every monitor is visited. The vector travels through LPARAM,
  // and returning TRUE keeps enumeration going. A monitor whose info call fails is skipped, which
  // shifts the indexes of those after it.
  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR handle, HDC, LPRECT, LPARAM context) -> BOOL {
        MONITORINFOEXW info{};
        info.cbSize = sizeof info;
        if (GetMonitorInfoW(handle, &info))
          reinterpret_cast<std::vector<Monitor>*>(context)->push_back(
              {info.rcMonitor, QString::fromWCharArray(info.szDevice)});
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// What a user would call a window: visible, titled, not a tool palette, not hidden by the shell (cloaked). Never the
// program's own window: shared, it would show the meeting to itself.
bool isUserWindow(HWND window) {
  if (!IsWindowVisible(window) || GetWindowTextLengthW(window) == 0)
    return false;
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process == GetCurrentProcessId())
    return false;
  if (GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW)
    return false;
  DWORD cloaked = 0;
  if (SUCCEEDED(DwmGetWindowAttribute(window, DWMWA_CLOAKED, &cloaked, sizeof cloaked)) && cloaked != 0)
    return false;
  return true;
}

QString titleOf(HWND window) {
  // One extra character for the terminator GetWindowTextW writes. For "Notes" the buffer holds 6,
  // the call returns 5, and only those 5 become the QString.
  std::wstring title(std::size_t(GetWindowTextLengthW(window)) + 1, L'\0');
  const int length = GetWindowTextW(window, title.data(), int(title.size()));
  return QString::fromWCharArray(title.data(), length);
}

HWND handleOf(const QString& id) {
  // "window:4321" gives mid "4321", which becomes the handle 4321. Text that is not a number gives
  // 0, a null handle that IsWindow rejects.
  return reinterpret_cast<HWND>(quintptr(id.mid(kWindowPrefix.size()).toULongLong()));
}

GstElement* areaSource(const RECT& area) {
  GstElement* element = gst_element_factory_make("gdiscreencapsrc", "source");
  if (element == nullptr)
    throw MediaError(QStringLiteral("Screen sharing is not available on this computer."));
  // RECT's right and bottom edges lie outside the area, so a window from left 100 to right 900 is
  // captured 800 pixels wide.
  g_object_set(element, "x", gint(area.left), "y", gint(area.top), "width", gint(area.right - area.left), "height",
               gint(area.bottom - area.top), nullptr);
  return element;
}

class WindowsDisplay : public DisplayBackend {
 public:
  std::vector<DesktopSource> sources() override {
    std::vector<DesktopSource> found;
    const std::vector<Monitor> screens = monitors();
    for (std::size_t i = 0; i < screens.size(); ++i)
      found.push_back({kScreenPrefix + QString::number(i), QStringLiteral("Screen %1").arg(i + 1), false});
    std::vector<HWND> windows;
    EnumWindows(
        [](HWND window, LPARAM context) -> BOOL {
          if (isUserWindow(window))
            reinterpret_cast<std::vector<HWND>*>(context)->push_back(window);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&windows));
    for (HWND window : windows)
      found.push_back({kWindowPrefix + QString::number(quintptr(window)), titleOf(window), true});
    return found;
  }

  GstElement* createSource(const QString& id) override {
    if (id.startsWith(kWindowPrefix)) {
      const HWND window = handleOf(id);
      RECT area{};
      // A handle that no longer names a window, or a rectangle of zero or negative size, is
      // reported as gone rather than handed to the capture element.
      if (!IsWindow(window) || !GetWindowRect(window, &area) || area.right <= area.left || area.bottom <= area.top)
        throw gone();
      return areaSource(area);
    }
    bool valid = false;
    const int index = id.mid(kScreenPrefix.size()).toInt(&valid);
    const std::vector<Monitor> screens = monitors();
    // The prefix is tested here too, so an id with neither prefix ends up as gone.
    if (!id.startsWith(kScreenPrefix) || !valid || index < 0 || std::size_t(index) >= screens.size())
      throw gone();
    // Prefers the Direct3D 11 capturer by monitor index; when that factory cannot make it, the
    // monitor's rectangle is captured through GDI instead.
    if (GstElement* element = gst_element_factory_make("d3d11screencapturesrc", "source")) {
      g_object_set(element, "monitor-index", index, nullptr);
      return element;
    }
    return areaSource(screens[std::size_t(index)].area);
  }

  std::function<bool()> presence(const QString& id) override {
    if (!id.startsWith(kWindowPrefix))
      return nullptr;
    const HWND window = handleOf(id);
    // The handle is captured by value; the BOOL is compared with FALSE to make a plain bool.
    return [window] { return IsWindow(window) != FALSE; };
  }

 private:
  static MediaError gone() { return MediaError(QStringLiteral("That screen or window is no longer there.")); }
};

}  // namespace

std::unique_ptr<DisplayBackend> windowsDisplayBackend() {
  return std::make_unique<WindowsDisplay>();
}

}  // namespace zelvaro::media::gst
