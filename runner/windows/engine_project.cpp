#include "engine_project.h"

#include <zelvaro_engine.h>

EngineProject engineProjectFrom(const std::wstring& dataFolder) {
  EngineProject project;
  project.assetsPath = dataFolder + L"\\" + L"" ZELVARO_ENGINE_ASSETS_FOLDER;
  project.icuDataPath = dataFolder + L"\\icudtl.dat";
  // The module is a library in the platform's own form: "app.dll" here, as "app.so" is on Linux.
  project.modulePath = dataFolder + L"\\app.dll";
  return project;
}
