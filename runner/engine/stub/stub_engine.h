#pragma once

#include <zelvaro_engine.h>

#include <memory>
#include <string>
#include <vector>

// The stub's objects behind the interface's handles.
struct ZelvaroMessenger {
  ZelvaroEngine* engine;
};

struct ZelvaroPluginRegistrar {
  ZelvaroEngine* engine;
  std::string name;
};

struct ZelvaroEngine {
  ZelvaroMessenger messenger{this};
  std::vector<std::unique_ptr<ZelvaroPluginRegistrar>> registrars;
  ZelvaroNextFrameCallback nextFrame = nullptr;
  void* nextFrameContext = nullptr;
  bool firstFrameDrawn = false;
  ~ZelvaroEngine();
};

struct ZelvaroView {
  HWND window = nullptr;
};

struct ZelvaroViewController {
  std::unique_ptr<ZelvaroEngine> engine;
  ZelvaroView view;
  HWND parking = nullptr;  // holds the view until the runner adopts it
};

// A message of the top-level window that the stub engine claims, answering kStubClaimedResult.
constexpr UINT kStubClaimedMessage = WM_APP + 7;
constexpr LRESULT kStubClaimedResult = 42;
