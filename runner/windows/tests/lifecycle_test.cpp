/*
 * Runs the program as its own process and checks the lines it reports. The cases cover the
 * engine's data-folder paths and its plugin, exactly one first frame and a clean close with exit
 * code 0, messages offered to the engine before the window's own handling, and exit code 1 with no
 * frame when the engine cannot be created.
 */
#include <doctest.h>

#include "runner_process.h"

TEST_CASE("the engine starts with the data folder's files, the WebRTC plugin registered") {
  const RunnerRun run = runRunner({});
  REQUIRE(run.ended);
  CHECK(run.has("engine assets=data\\assets icu=data\\icudtl.dat module=data\\app.dll entry="));
  CHECK(run.has("registrar ZelvaroWebRtcPlugin"));
  CHECK(run.has("webrtc plugin registered messenger=1"));
}

TEST_CASE("closing the window shuts the engine down and ends the process with exit code 0") {
  const RunnerRun run = runRunner({});
  REQUIRE(run.ended);
  CHECK(run.exitCode == 0);
  // Only one "frame " line appears, so the window's first-frame callback ran once despite the
  // forced redraw.
  CHECK(run.count("frame ") == 1);
  CHECK(run.has("controller destroyed"));
  CHECK(run.has("engine destroyed"));
}

TEST_CASE("top-level messages are offered to the engine first, and a font change reloads its fonts") {
  // The script offers a message to the engine, sends a font change, then closes the window.
  const RunnerRun run = runRunner({.script = "offer;fontchange;close"});
  REQUIRE(run.ended);
  CHECK(run.has("offer result=42"));
  CHECK(run.has("fonts reloaded"));
  CHECK(run.exitCode == 0);
}

TEST_CASE("when the engine cannot be created the process ends with exit code 1 and never shows a window") {
  // Started from the "bare" folder, the program finds no module, so view controller creation fails
  // before any window is shown.
  const RunnerRun run = runRunner({.program = L"bare\\zelvaro.exe"});
  REQUIRE(run.ended);
  CHECK(run.exitCode == 1);
  CHECK(run.has("engine failed: no module"));
  CHECK(run.count("frame ") == 0);
  CHECK(run.output.find("Failed to create view controller.") != std::string::npos);
}
