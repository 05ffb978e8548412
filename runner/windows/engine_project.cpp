#include "engine_project.h"

#include <zelvaro_engine.h>

EngineProject engineProjectFrom(const std::wstring& dataFolder) {
  EngineProject project;
  project.assetsPath = dataFolder + L"\\" + L"" ZELVARO_ENGINE_ASSETS_FOLDER;
  project.icuDataPath = dataFolder + L"\\icudtl.dat";
  project.modulePath = dataFolder + L"\\app.so";
  return project;
}
