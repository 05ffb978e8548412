/*
 * Runs the program under controlled DPI settings and scripted window events. It then checks the
 * stub engine's report lines for the window rectangle, the client size, the child's rectangle,
 * visibility and focus.
 */
#include <doctest.h>

#include <vector>

#include "registry_value.h"
#include "runner_process.h"

namespace {

// The child covers the whole client area of the top-level window.
void checkChildFillsClient(const std::string& line) {
  CAPTURE(line);
  const std::vector<long> client = numbers(line, "client");
  REQUIRE(client.size() == 2);
  // The child must sit at 0,0 with the client's width and height; for example client=1264,681
  // requires child=0,0,1264,681.
  CHECK(numbers(line, "child") == std::vector<long>{0, 0, client[0], client[1]});
}

}  // namespace

TEST_CASE("the window opens at (10, 10) with 1280 x 720 logical pixels, scaled for the monitor's DPI") {
  struct Case {
    DWORD dpi;
    std::vector<long> window;
  };
  // Each logical value is scaled by dpi / 96; for example, at 144 DPI an origin of 10 gives 15 and
  // a width of 1280 gives 1920. At 120 and 168 DPI the table expects 12 and 17, where the exact
  // values are 12.5 and 17.5.
  const Case cases[] = {
      {96, {10, 10, 1280, 720}},
      {120, {12, 12, 1600, 900}},
      {144, {15, 15, 1920, 1080}},
      {168, {17, 17, 2240, 1260}},
  };
  // Set before each run and restored once, after all the cases, when the object goes.
  RegistryValue logPixels(L"Control Panel\\Desktop", L"LogPixels");
  for (const Case& c : cases) {
    CAPTURE(c.dpi);
    logPixels.setNumber(c.dpi);
    const RunnerRun run = runRunner({});
    REQUIRE(run.ended);
    CHECK(run.exitCode == 0);
    const std::string shown = run.line("after-callback ");
    CAPTURE(shown);
    CHECK(numbers(shown, "window") == c.window);
    // The view was made for the client area, in physical pixels.
    CHECK(numbers(run.line("controller size"), "size") == numbers(shown, "client"));
    checkChildFillsClient(shown);
  }
}

TEST_CASE("the window stays hidden until the first frame, then shows with the view focused") {
  const RunnerRun run = runRunner({});
  REQUIRE(run.ended);
  CHECK(numbers(run.line("frame "), "visible") == std::vector<long>{0});
  const std::string shown = run.line("after-callback ");
  CHECK(numbers(shown, "visible") == std::vector<long>{1});
  CHECK(numbers(shown, "focus") == std::vector<long>{1});
}

TEST_CASE("the child follows resizing and a DPI change, and takes the focus when the window is activated") {
  RegistryValue logPixels(L"Control Panel\\Desktop", L"LogPixels");
  logPixels.setNumber(96);
  // dpichanged gives the new DPI and a suggested rectangle as left, top, right, bottom. The window
  // takes it as is, so 100,50 to 1900,1150 becomes an 1800 x 1100 window at 100,50.
  const RunnerRun run = runRunner({.script = "resize 1000 700;dpichanged 144 100 50 1900 1150;activate;close"});
  REQUIRE(run.ended);
  CHECK(run.exitCode == 0);

  const std::string resized = run.line("resize ");
  CHECK(numbers(resized, "window") == std::vector<long>{10, 10, 1000, 700});
  checkChildFillsClient(resized);

  const std::string moved = run.line("dpichanged ");
  CHECK(numbers(moved, "window") == std::vector<long>{100, 50, 1800, 1100});
  checkChildFillsClient(moved);

  CHECK(numbers(run.line("activate "), "focus") == std::vector<long>{1});
}
