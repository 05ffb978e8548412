#pragma once

#include <string>
#include <vector>

// What the engine is started with. The paths stay relative: the engine resolves them against the program's folder.
struct EngineProject {
  std::wstring assetsPath;
  std::wstring icuDataPath;
  std::wstring modulePath;
  std::string entryPoint;  // empty: the module's default entry
  std::vector<std::string> entryArguments;
};

// The project whose engine files live in the given data folder.
EngineProject engineProjectFrom(const std::wstring& dataFolder);
