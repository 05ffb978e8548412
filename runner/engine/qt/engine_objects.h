// The Qt engine's objects behind the handles of the embedding interface.
#pragma once

#include <zelvaro_engine.h>

#include <QQuickView>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <string>

#include "zelvaro_module.h"

// The module reaches the media engine directly (it is linked into the module), so no channel is registered here.
struct ZelvaroMessenger {};

struct ZelvaroPluginRegistrar {
  ZelvaroMessenger* messenger;
};

struct ZelvaroEngine {
  QString assetsPath;  // absolute; searched for QML modules the module does not carry itself
  ZelvaroModuleEntry entry = nullptr;
  QStringList arguments;
  ZelvaroMessenger messenger;
  std::map<std::string, std::unique_ptr<ZelvaroPluginRegistrar>> registrars;  // one per plugin name
  ZelvaroNextFrameCallback nextFrame = nullptr;
  void* nextFrameContext = nullptr;

  // Runs the pending next-frame callback, if any, and forgets it.
  void frameDrawn();
};

struct ZelvaroView {
  std::unique_ptr<QQuickView> window;
};

// Members go in reverse order: the view, which runs the module's code, before the engine.
struct ZelvaroViewController {
  std::unique_ptr<ZelvaroEngine> engine;
  ZelvaroView view;
};
