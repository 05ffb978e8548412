/*
 * Gives the stub engine its view window and plays the test script through it. createStubView makes
 * a hidden popup parking window with a visible child view inside it, and stores the controller in
 * the view's user data, where the view procedure reads it back. A posted frame message draws a
 * frame, which reports the layout and runs and clears the next-frame callback. After the first
 * frame the script starts, running one step for each posted message, with the step's index in
 * wparam.
 */
#include "stub_view.h"

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "stub_report.h"

namespace {

constexpr UINT kFrameMessage = WM_APP + 1;
constexpr UINT kScriptMessage = WM_APP + 2;

// The steps of ZELVARO_STUB_SCRIPT ("resize 1000 700;close"), which the test that starts the runner sets.
std::vector<std::string> scriptSteps() {
  // The variable is read again for each step. Without it there are no steps, and an empty step
  // between two ";" is reported as unknown.
  std::vector<std::string> steps;
  const wchar_t* script = _wgetenv(L"ZELVARO_STUB_SCRIPT");
  if (script == nullptr) {
    return steps;
  }
  std::istringstream stream(stubUtf8(script));
  for (std::string step; std::getline(stream, step, ';');) {
    steps.push_back(step);
  }
  return steps;
}

void runStep(HWND view, const std::string& step) {
  // Steps act on the top-level window that hosts the view, which is the runner's window once it
  // has adopted the view.
  const HWND root = GetAncestor(view, GA_ROOT);
  std::istringstream words(step);
  std::string action;
  words >> action;
  if (action == "resize") {
    int width = 0;
    int height = 0;
    // A missing or unreadable number stays 0.
    words >> width >> height;
    SetWindowPos(root, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
    stubReportLayout("resize", view);
  } else if (action == "dpichanged") {
    int dpi = 0;
    RECT suggested{};
    words >> dpi >> suggested.left >> suggested.top >> suggested.right >> suggested.bottom;
    // SendMessageW returns only after the message is handled, so the suggested rectangle on the
    // stack stays valid for the handler.
    SendMessageW(root, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    stubReportLayout("dpichanged", view);
  } else if (action == "activate") {
    SetFocus(root);
    SendMessageW(root, WM_ACTIVATE, WA_ACTIVE, 0);
    stubReportLayout("activate", view);
  } else if (action == "fontchange") {
    SendMessageW(root, WM_FONTCHANGE, 0, 0);
  } else if (action == "setlight") {
    DWORD light = 0;
    words >> light;
    // This step only stores the value and sends no message.
    RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                    L"AppsUseLightTheme", REG_DWORD, &light, sizeof(light));
  } else if (action == "colorchange") {
    SendMessageW(root, WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
  } else if (action == "offer") {
    // Reports the LRESULT, which is 42 when the runner passes the message on to the engine.
    stubReport("offer result=" + std::to_string(SendMessageW(root, kStubClaimedMessage, 0, 0)));
  } else if (action == "close") {
    // Posted, so the close is handled from the queue after this step returns.
    PostMessageW(root, WM_CLOSE, 0, 0);
  } else {
    stubReport("unknown step " + step);
  }
}

void drawFrame(HWND view, ZelvaroViewController& controller) {
  ZelvaroEngine& engine = *controller.engine;
  // Taken before the flag is set, so only the very first frame starts the script.
  const bool first = !engine.firstFrameDrawn;
  engine.firstFrameDrawn = true;
  stubReportLayout("frame", view);
  const ZelvaroNextFrameCallback callback = engine.nextFrame;
  // Cleared before the call, so a callback that sets a new one for the next frame keeps it.
  engine.nextFrame = nullptr;
  if (callback != nullptr) {
    callback(engine.nextFrameContext);
    stubReportLayout("after-callback", view);
  }
  if (first) {
    // The script starts at step 0, after the callback, so its steps see the runner's response to
    // the first frame.
    PostMessageW(view, kScriptMessage, 0, 0);
  }
}

LRESULT CALLBACK viewProcedure(HWND view, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* controller = reinterpret_cast<ZelvaroViewController*>(GetWindowLongPtrW(view, GWLP_USERDATA));
  // The user data stays zero until createStubView sets it, and the parking window never gets it;
  // those messages get default handling.
  if (controller == nullptr) {
    return DefWindowProcW(view, message, wparam, lparam);
  }
  switch (message) {
    case kFrameMessage:
      drawFrame(view, *controller);
      return 0;
    case kScriptMessage: {
      const std::vector<std::string> steps = scriptSteps();
      // For "resize 1000 700;close", message 0 resizes and posts 1, message 1 posts WM_CLOSE and
      // then 2, and message 2 is out of range, so nothing more is posted.
      const size_t index = wparam;
      if (index < steps.size()) {
        runStep(view, steps[index]);
        PostMessageW(view, kScriptMessage, index + 1, 0);
      }
      return 0;
    }
    default:
      return DefWindowProcW(view, message, wparam, lparam);
  }
}

const wchar_t* viewClass() {
  // The class is registered once, on first use, and both windows share it.
  static const wchar_t* name = [] {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = viewProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = L"ZELVARO_STUB_VIEW";
    RegisterClassW(&windowClass);
    return windowClass.lpszClassName;
  }();
  return name;
}

}  // namespace

bool createStubView(ZelvaroViewController& controller, int width, int height) {
  // A popup without WS_VISIBLE stays hidden; it only gives the view a parent until the runner
  // reparents it.
  controller.parking = CreateWindowExW(0, viewClass(), L"", WS_POPUP, 0, 0, width, height, nullptr, nullptr,
                                       GetModuleHandleW(nullptr), nullptr);
  if (controller.parking == nullptr) {
    return false;
  }
  controller.view.window = CreateWindowExW(0, viewClass(), L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height,
                                           controller.parking, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (controller.view.window == nullptr) {
    // The parking window stays in the controller and is destroyed by
    // zelvaro_view_controller_destroy.
    return false;
  }
  // Stores the controller's address, so the controller must outlive the view; destroy removes the
  // view before deleting the controller.
  SetWindowLongPtrW(controller.view.window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&controller));
  return true;
}

void scheduleStubFrame(ZelvaroViewController& controller) {
  // Posted, not sent, so the frame is drawn later from the message loop and never inside the
  // caller.
  PostMessageW(controller.view.window, kFrameMessage, 0, 0);
}
