#include <doctest.h>

#include "runner_process.h"

// The console of this test process decides what the program finds as its parent's console.
TEST_CASE("the program joins its parent's console, opens one of its own only under a debugger, else has none") {
  FreeConsole();
  const RunnerRun alone = runRunner(L"", "close");
  CHECK(alone.has("console=0"));
  CHECK_FALSE(alone.has("output streams resynchronised"));
  CHECK(alone.exitCode == 0);

  const RunnerRun debugged = runRunner(L"", "close", L"zelvaro.exe", true);
  REQUIRE(debugged.ended);
  CHECK(debugged.has("console=1"));
  CHECK(debugged.has("output streams resynchronised"));
  CHECK(debugged.exitCode == 0);

  REQUIRE(AllocConsole());
  const RunnerRun joined = runRunner(L"", "close");
  FreeConsole();
  CHECK(joined.has("console=1"));
  CHECK_FALSE(joined.has("output streams resynchronised"));
  CHECK(joined.exitCode == 0);
}
