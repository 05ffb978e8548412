/*
 * Starts the program by preparing the console and crash trace first, then building the engine
 * project from the data folder with the command-line arguments. It then makes the window and runs
 * the message loop until the quit that closing the window causes. When the window cannot be made,
 * the program ends with EXIT_FAILURE.
 */
#include <objbase.h>
#include <windows.h>

#include <cstdlib>
#include <memory>

#include "arguments.h"
#include "console.h"
#include "crash_trace.h"
#include "engine_project.h"
#include "engine_window.h"

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int) {
  prepareConsole();
  traceCrashes();
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

  EngineProject project = engineProjectFrom(L"data");
  project.entryArguments = commandLineArguments();

  auto window = std::make_unique<EngineWindow>(project);
  if (!window->make(L"Zelvaro", {10, 10}, {1280, 720})) {
    window.reset();
    return EXIT_FAILURE;
  }
  window->setQuitOnClose(true);

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }

  CoUninitialize();
  window.reset();
  return EXIT_SUCCESS;
}
