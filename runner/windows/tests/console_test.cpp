#include <doctest.h>

#include "runner_process.h"

// The console of this test process decides what the program finds as its parent's console.
TEST_CASE("the program joins its parent's console, opens one of its own only under a debugger, else has none") {
  FreeConsole();
  const RunnerRun alone = runRunner({});
  CHECK(alone.has("console=0"));
  CHECK_FALSE(alone.has("output streams resynchronised"));
  CHECK(alone.exitCode == 0);

  const RunnerRun debugged = runRunner({.asDebugger = true});
  REQUIRE(debugged.ended);
  CHECK(debugged.has("console=1"));
  CHECK(debugged.has("output streams resynchronised"));
  CHECK(debugged.exitCode == 0);

  REQUIRE(AllocConsole());
  const RunnerRun fromConsoleWindow = runRunner({.program = L"bare\\zelvaro.exe", .withOutputHandles = false});
  FreeConsole();

  // Started from a console window it has no standard handles: its streams are pointed at the console it joined.
  CHECK(fromConsoleWindow.has("console=1"));
  CHECK(fromConsoleWindow.has("output streams resynchronised"));
  CHECK(fromConsoleWindow.exitCode == 1);
}
