/*
 * Derives the engine's paths from the data folder: "data" gives data/assets, data/icudtl.dat and
 * data/app.so.
 */
#include "engine_project.h"

EngineProject engineProjectFrom(const PathText& dataFolder) {
  EngineProject project;
  project.assetsPath = dataFolder + "/" ZELVARO_ENGINE_ASSETS_FOLDER;
  project.icuDataPath = dataFolder + "/icudtl.dat";
  project.modulePath = dataFolder + "/app.so";
  return project;
}
