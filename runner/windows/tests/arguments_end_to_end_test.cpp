/*
 * Runs the program and collects the arguments its engine reports, one "argument[" line each. The
 * subcases check an empty command line, and quoting, non-ASCII text and an unpaired surrogate,
 * reaching the engine in order.
 */
#include <doctest.h>

#include <string>
#include <vector>

#include "runner_process.h"

namespace {

std::vector<std::string> reportedArguments(const RunnerRun& run) {
  std::vector<std::string> arguments;
  for (const std::string& line : run.report) {
    if (line.rfind("argument[", 0) == 0) {
      // Everything after the first '=' is kept, so a value that itself holds '=' survives whole.
      arguments.push_back(line.substr(line.find('=') + 1));
    }
  }
  return arguments;
}

}  // namespace

TEST_CASE("the engine receives the command-line arguments without the program's path") {
  SUBCASE("none") {
    const RunnerRun run = runRunner({});
    CHECK(run.has("arguments 0"));
  }
  SUBCASE("quoted spaces, non-ASCII text and an unpaired surrogate that empties only its own argument") {
    const RunnerRun run = runRunner({.arguments = L"\"a b\" plain x\xD800y \u00e9t\u00e9"});
    CHECK(run.has("arguments 4"));
    CHECK(reportedArguments(run) == std::vector<std::string>{"a b", "plain", "", "\xc3\xa9t\xc3\xa9"});
  }
}
