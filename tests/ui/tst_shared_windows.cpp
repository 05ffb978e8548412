// The share picker's windows on an X display: another program's titled window is offered, the program's own window
// never (shared, it would show the meeting to itself).
#include <unistd.h>

#include <QGuiApplication>
#include <QTest>
#include <QWindow>
#include <algorithm>

#include "x11_windows.h"

// After Qt's headers: Xlib's macros clash with them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

using namespace zelvaro::media::gst;

namespace {

bool listed(const QString& title) {
  const std::vector<X11Window> windows = x11TopLevelWindows();
  return std::any_of(windows.begin(), windows.end(), [&title](const X11Window& w) { return w.title == title; });
}

// A window of another process as the X server sees it: mapped, titled, its _NET_WM_PID naming that process.
class ForeignWindow {
 public:
  ForeignWindow(const char* title, unsigned long process) : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr)
      return;
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 200, 100, 0, 0, 0);
    XStoreName(display_, window_, title);
    XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&process), 1);
    XMapWindow(display_, window_);
    XSync(display_, False);
  }
  ~ForeignWindow() {
    if (display_ != nullptr)
      XCloseDisplay(display_);
  }
  bool made() const { return display_ != nullptr; }

 private:
  Display* display_;
  Window window_ = 0;
};

}  // namespace

class TestSharedWindows : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void theProgramsOwnWindowIsNotOffered() {
    QWindow own;
    own.setTitle(QStringLiteral("Retro – Zelvaro"));
    own.resize(320, 200);
    own.show();
    QVERIFY(QTest::qWaitForWindowExposed(&own));
    const ForeignWindow other("Notes", static_cast<unsigned long>(getpid()) + 1);
    QVERIFY(other.made());
    const ForeignWindow unnamedProcess("Terminal", 0);
    QTRY_VERIFY(listed(QStringLiteral("Notes")));
    QVERIFY(listed(QStringLiteral("Terminal")));
    QVERIFY(!listed(QStringLiteral("Retro – Zelvaro")));
  }
};

QTEST_MAIN(TestSharedWindows)
#include "tst_shared_windows.moc"
