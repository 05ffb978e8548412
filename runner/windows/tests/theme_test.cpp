/*
 * Runs the program with each state of the user's AppsUseLightTheme value and checks, from the stub
 * engine's report, the dark-mode title-bar requests it makes at creation and after a colour
 * change. A RegistryValue restores the real setting when each test ends.
 */
#include <doctest.h>

#include <functional>
#include <string>
#include <vector>

#include "registry_value.h"
#include "runner_process.h"

TEST_CASE("the title bar follows AppsUseLightTheme, also when the colour settings change") {
  struct Case {
    const char* name;
    std::function<void(RegistryValue&)> set;
    const char* request;  // the dark-mode request of each application, or none
  };
  const Case cases[] = {
      {"dark apps", [](RegistryValue& value) { value.setNumber(0); }, "dwm attribute=20 size=4 value=1"},
      {"light apps", [](RegistryValue& value) { value.setNumber(1); }, "dwm attribute=20 size=4 value=0"},
      {"absent", [](RegistryValue& value) { value.remove(); }, nullptr},
      {"not a number", [](RegistryValue& value) { value.setText(L"0"); }, nullptr},
  };
  // One restorer serves all the cases, so the setting comes back once after the loop, not between
  // cases.
  RegistryValue light(L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", L"AppsUseLightTheme");
  for (const Case& c : cases) {
    CAPTURE(c.name);
    c.set(light);
    const RunnerRun run = runRunner({.script = "colorchange;close"});
    REQUIRE(run.ended);
    if (c.request == nullptr) {
      // A missing value, or one stored as text, cannot be read as a 32-bit number, so no attribute
      // is set at all.
      CHECK(run.count("dwm ") == 0);
    } else {
      // Once at creation and once more for the colour change.
      CHECK(run.count("dwm ") == 2);
      // Attribute 20 with value 1 asks for a dark title bar, and value 0 for a light one.
      CHECK(run.count(c.request) == 2);
    }
  }
}

TEST_CASE("a colour change reads the theme again instead of reusing the first value") {
  RegistryValue light(L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", L"AppsUseLightTheme");
  light.setNumber(0);
  // The script switches the setting to light during the run, before the colour change, so the
  // second request must carry the new value 0.
  const RunnerRun run = runRunner({.script = "setlight 1;colorchange;close"});
  REQUIRE(run.ended);
  std::vector<std::string> requests;
  for (const std::string& line : run.report) {
    if (line.rfind("dwm ", 0) == 0) {
      requests.push_back(line);
    }
  }
  CHECK(requests == std::vector<std::string>{"dwm attribute=20 size=4 value=1", "dwm attribute=20 size=4 value=0"});
}
