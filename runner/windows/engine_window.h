#pragma once

#include "engine_project.h"
#include "view_controller.h"
#include "win32_window.h"

// The program's top-level window: hosts the engine's view and shows itself once the engine has drawn a frame.
class EngineWindow : public Win32Window {
 public:
  explicit EngineWindow(const EngineProject& project);
  ~EngineWindow() override;

 protected:
  LRESULT onMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept override;
  bool onCreated() override;
  void onDestroying() override;

 private:
  void registerPlugins();

  EngineProject project_;
  ViewController viewController_;
};
