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
  std::string output;  // standard output and error

  // The first report line that starts with the prefix, or an empty text.
  std::string line(const std::string& prefix) const;
  bool has(const std::string& line) const;
  size_t count(const std::string& prefix) const;
};

// How the program is started.
struct Launch {
  std::wstring arguments{};               // after the program's path
  std::string script = "close";           // for the stub engine
  std::wstring program = L"zelvaro.exe";  // relative to the tests' folder
  bool asDebugger = false;                // this process debugs it
  bool withOutputHandles = true;          // into `output`; false: none, as when started from a console window
};

// Starts the program and waits for it to end.
RunnerRun runRunner(const Launch& launch);

// The numbers of "key=a,b,c" in a report line.
std::vector<long> numbers(const std::string& line, const std::string& key);

// The folder of the running test program.
std::wstring testFolder();

// Shows the numbers of failed comparisons instead of "{?}".
template <>
struct doctest::StringMaker<std::vector<long>> {
  static doctest::String convert(const std::vector<long>& values);
};
