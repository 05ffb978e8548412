/*
 * Builds the engine's properties from an EngineProject, creates the engine, and hands it to a view
 * controller sized in physical pixels, which owns it from then on.
 */
#include "view_controller.h"

#include <cstdio>
#include <vector>

ViewController createViewController(const EngineProject& project, int width, int height) {
  // The pointers borrow the project's strings, so the project must stay alive through both create
  // calls.
  std::vector<const char*> arguments;
  arguments.reserve(project.entryArguments.size());
  for (const std::string& argument : project.entryArguments) {
    arguments.push_back(argument.c_str());
  }
  ZelvaroEngineProperties properties{};
  properties.assets_path = project.assetsPath.c_str();
  properties.icu_data_path = project.icuDataPath.c_str();
  properties.module_path = project.modulePath.c_str();
  properties.entry_point = project.entryPoint.c_str();
  properties.entry_argument_count = arguments.size();
  properties.entry_arguments = arguments.data();

  ZelvaroEngine* engine = zelvaro_engine_create(&properties);
  ViewController controller(zelvaro_view_controller_create(width, height, engine));
  if (!controller) {
    std::fputs("Failed to create view controller.\n", stderr);
  }
  return controller;
}
