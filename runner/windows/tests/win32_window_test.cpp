/*
 * Drives Win32Window through a small subclass that can refuse creation and counts how often its
 * destruction hook runs. The tests check that destroying a window posts a quit only when asked,
 * and that the shared window class is unregistered when the last window object goes and registered
 * again later. They also check that make replaces an earlier window.
 */
#include "win32_window.h"

#include <doctest.h>

#include "window_class.h"

namespace {

// A window whose creation hook can refuse, counting how often its destruction hook runs.
class TestWindow : public Win32Window {
 public:
  explicit TestWindow(bool accept = true) : accept_(accept) {}
  int destroyingCalls = 0;

 protected:
  bool onCreated() override { return accept_; }
  void onDestroying() override { ++destroyingCalls; }

 private:
  bool accept_;
};

bool classRegistered() {
  WNDCLASSEXW info{};
  info.cbSize = sizeof(info);
  return GetClassInfoExW(GetModuleHandleW(nullptr), WindowClass::name(), &info) != FALSE;
}

bool quitPosted() {
  MSG message;
  // Removes the quit message so it does not stay queued into the next case. Its exit code must
  // also be zero.
  return PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE && message.wParam == 0;
}

bool makeSmall(Win32Window& window) {
  return window.make(L"test", {10, 10}, {320, 200});
}

}  // namespace

TEST_CASE("destroying the window ends the message loop only when quitOnClose is set") {
  for (const bool quit : {false, true}) {
    CAPTURE(quit);
    TestWindow window;
    REQUIRE(makeSmall(window));
    window.setQuitOnClose(quit);
    // DestroyWindow sends WM_DESTROY, whose handling clears the handle and runs teardown, so the
    // hook has run at least once.
    DestroyWindow(window.handle());
    CHECK(window.handle() == nullptr);
    CHECK(window.destroyingCalls >= 1);
    CHECK(quitPosted() == quit);
  }
}

TEST_CASE("the window class lives as long as a window object, and is registered again for a later one") {
  CHECK(Win32Window::liveWindows() == 0);
  {
    TestWindow first;
    REQUIRE(makeSmall(first));
    {
      TestWindow second;
      REQUIRE(makeSmall(second));
      CHECK(Win32Window::liveWindows() == 2);
    }
    CHECK(Win32Window::liveWindows() == 1);
    CHECK(classRegistered());
  }
  CHECK(Win32Window::liveWindows() == 0);
  // The last object's destructor found the count at zero and unregistered the class.
  CHECK_FALSE(classRegistered());

  TestWindow later;
  CHECK(makeSmall(later));
  CHECK(classRegistered());
}

TEST_CASE("making a window again replaces the earlier one") {
  TestWindow window;
  REQUIRE(makeSmall(window));
  const HWND earlier = window.handle();
  REQUIRE(makeSmall(window));
  CHECK_FALSE(IsWindow(earlier));
  CHECK(IsWindow(window.handle()));
  // The window is created without WS_VISIBLE, so the new window stays hidden.
  CHECK_FALSE(IsWindowVisible(window.handle()));
}

TEST_CASE("a refused creation fails make, and the window goes with its object") {
  HWND created = nullptr;
  {
    TestWindow window(false);
    // onCreated runs after the window exists, so a refusal leaves the window in place until the
    // object's destructor destroys it.
    CHECK_FALSE(makeSmall(window));
    created = window.handle();
    CHECK(IsWindow(created));
  }
  CHECK_FALSE(IsWindow(created));
}
