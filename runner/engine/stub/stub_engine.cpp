// The stub UI engine for the runner's tests: it checks that the module file exists, makes a plain child window as
// its view, "draws" a frame whenever one is asked for, and reports what it sees (see stub_report.h).
#include "stub_engine.h"

#include <string>

#include "stub_report.h"
#include "stub_view.h"

namespace {

// Returns the executable's folder without a trailing backslash: "C:\app\runner.exe" gives
// "C:\app". If there is no backslash, find_last_of gives npos and the whole path is kept.
std::wstring programFolder() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  return folder.substr(0, folder.find_last_of(L'\\'));
}

// Whether the process has a console, whatever its standard handles point at.
bool hasConsole() {
  // Opening CONOUT$ succeeds only when a console is attached, so redirected standard handles do
  // not change the answer.
  const HANDLE output = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  if (output == INVALID_HANDLE_VALUE) {
    return false;
  }
  CloseHandle(output);
  return true;
}

}  // namespace

ZelvaroEngine::~ZelvaroEngine() {
  stubReport("engine destroyed");
}

extern "C" {

ZelvaroEngine* zelvaro_engine_create(const ZelvaroEngineProperties* properties) {
  // Every property and argument is reported before any check, so a test sees what the runner
  // passed even when creation then fails; a NULL entry point is reported as empty.
  stubReport("engine assets=" + stubUtf8(properties->assets_path) + " icu=" + stubUtf8(properties->icu_data_path) +
             " module=" + stubUtf8(properties->module_path) +
             " entry=" + (properties->entry_point ? properties->entry_point : ""));
  stubReport(std::string("console=") + (hasConsole() ? "1" : "0"));
  stubReport("arguments " + std::to_string(properties->entry_argument_count));
  for (size_t i = 0; i < properties->entry_argument_count; ++i) {
    stubReport("argument[" + std::to_string(i) + "]=" + properties->entry_arguments[i]);
  }
  // The module is only checked for existence and is never loaded; a NULL return is the interface's
  // "cannot be made".
  const std::wstring module = programFolder() + L"\\" + properties->module_path;
  if (GetFileAttributesW(module.c_str()) == INVALID_FILE_ATTRIBUTES) {
    stubReport("engine failed: no module");
    return nullptr;
  }
  return new ZelvaroEngine();
}

void zelvaro_engine_destroy(ZelvaroEngine* engine) {
  delete engine;
}

ZelvaroMessenger* zelvaro_engine_get_messenger(ZelvaroEngine* engine) {
  return &engine->messenger;
}

ZelvaroPluginRegistrar* zelvaro_engine_get_plugin_registrar(ZelvaroEngine* engine, const char* plugin_name) {
  stubReport(std::string("registrar ") + plugin_name);
  // Each call adds a new registrar, even for a repeated name. The engine owns them, and the
  // returned pointer stays valid while the vector grows, since only the unique_ptrs move.
  engine->registrars.push_back(std::make_unique<ZelvaroPluginRegistrar>(ZelvaroPluginRegistrar{engine, plugin_name}));
  return engine->registrars.back().get();
}

void zelvaro_engine_set_next_frame_callback(ZelvaroEngine* engine, ZelvaroNextFrameCallback callback, void* context) {
  // Replaces any earlier callback; drawFrame clears it after one call, which makes it run only
  // once.
  engine->nextFrame = callback;
  engine->nextFrameContext = context;
}

void zelvaro_engine_reload_system_fonts(ZelvaroEngine*) {
  stubReport("fonts reloaded");
}

ZelvaroMessenger* zelvaro_plugin_registrar_get_messenger(ZelvaroPluginRegistrar* registrar) {
  return &registrar->engine->messenger;
}

ZelvaroViewController* zelvaro_view_controller_create(int width, int height, ZelvaroEngine* engine) {
  if (engine == nullptr) {
    return nullptr;
  }
  stubReport("controller size=" + std::to_string(width) + "," + std::to_string(height));
  // The controller owns the engine from here on, so destroying the controller on failure also
  // deletes the engine, as the interface requires.
  auto* controller = new ZelvaroViewController{std::unique_ptr<ZelvaroEngine>(engine), {}, nullptr};
  if (!createStubView(*controller, width, height)) {
    // Either window may still be null here; destroy checks each before DestroyWindow.
    zelvaro_view_controller_destroy(controller);
    return nullptr;
  }
  return controller;
}

void zelvaro_view_controller_destroy(ZelvaroViewController* controller) {
  stubReport("controller destroyed");
  // The view goes first. While it is still parked it is a child of the parking window, and
  // destroying that window would also destroy the view.
  if (controller->view.window != nullptr) {
    DestroyWindow(controller->view.window);
  }
  if (controller->parking != nullptr) {
    DestroyWindow(controller->parking);
  }
  // Deleting the controller deletes the engine through its unique_ptr, which reports "engine
  // destroyed".
  delete controller;
}

ZelvaroEngine* zelvaro_view_controller_get_engine(ZelvaroViewController* controller) {
  return controller->engine.get();
}

ZelvaroView* zelvaro_view_controller_get_view(ZelvaroViewController* controller) {
  return &controller->view;
}

void zelvaro_view_controller_force_redraw(ZelvaroViewController* controller) {
  // Only queues a message; the frame is drawn when the view's message loop reaches it.
  scheduleStubFrame(*controller);
}

ZelvaroNativeWindow zelvaro_view_get_native_window(ZelvaroView* view) {
  return view->window;
}

void zelvaro_resync_output_streams(void) {
  stubReport("output streams resynchronised");
}

bool zelvaro_view_controller_handle_top_level_window_proc(ZelvaroViewController*, HWND, UINT message, WPARAM, LPARAM,
                                                          LRESULT* result) {
  // Exactly one message is claimed, so a test's "offer" step reports 42 only when the runner
  // forwards the message and returns the engine's result.
  if (message != kStubClaimedMessage) {
    return false;
  }
  *result = kStubClaimedResult;
  return true;
}

}  // extern "C"
