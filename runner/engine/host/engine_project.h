#pragma once

#include <zelvaro_engine.h>

#include <string>
#include <vector>

using PathText = std::basic_string<ZelvaroPathChar>;

// What the engine is started with. The paths stay relative: the engine resolves them against the program's folder.
struct EngineProject {
  PathText assetsPath;
  PathText icuDataPath;
  PathText modulePath;
  std::string entryPoint;  // empty: the module's default entry
  std::vector<std::string> entryArguments;
};

// The project whose engine files live in the given data folder; the module's file name is the platform's.
EngineProject engineProjectFrom(const PathText& dataFolder);
