#pragma once

#include <doctest.h>
#include <windows.h>

#include <string>
#include <vector>

// One run of the program under test: how it ended and what the stub engine reported.
struct RunnerRun {
  bool ended = false;  // false: it was still running after the time limit and was killed
  DWORD exitCode = 0;
  std::vector<std::string> report;
  std::string standardError;

  // The first report line that starts with the prefix, or an empty text.
  std::string line(const std::string& prefix) const;
  bool has(const std::string& line) const;
  size_t count(const std::string& prefix) const;
};

// Starts the program (relative to the tests' folder) with the arguments after its path and a script for the stub
// engine, optionally as its debugger, and waits for it to end.
RunnerRun runRunner(const std::wstring& arguments, const std::string& script,
                    const std::wstring& program = L"zelvaro.exe", bool asDebugger = false);

// The numbers of "key=a,b,c" in a report line.
std::vector<long> numbers(const std::string& line, const std::string& key);

// The folder of the running test program.
std::wstring testFolder();

// Shows the numbers of failed comparisons instead of "{?}".
template <>
struct doctest::StringMaker<std::vector<long>> {
  static doctest::String convert(const std::vector<long>& values);
};
