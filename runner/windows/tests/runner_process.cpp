/*
 * Starts the program under test from the tests' folder, handing its stub engine a script and a
 * report path through inherited environment variables. It waits up to the time limit, either
 * plainly or as the program's debugger, and then reads the report lines and the captured output
 * from two files in that folder. RunnerRun's lookups and numbers then pick values out of report
 * lines written as "key=a,b,c".
 */
#include "runner_process.h"

#include <fstream>
#include <sstream>

namespace {

// Both the plain wait and the debug loop give up after this. The program is then killed with exit
// code 99, which becomes exitCode.
constexpr DWORD kTimeLimitMs = 20000;

std::wstring wide(const std::string& text) {
  // Sized to the byte count, which is enough because each UTF-8 byte yields at most one UTF-16
  // unit. The result is then cut to what was written, which is empty if the conversion fails.
  std::wstring result(text.size(), L'\0');
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(),
                                         static_cast<int>(result.size()));
  result.resize(static_cast<size_t>(length));
  return result;
}

std::vector<std::string> readLines(const std::wstring& path) {
  std::vector<std::string> lines;
  // A missing file, as when the stub wrote no report, gives no lines.
  std::ifstream file(path.c_str());
  for (std::string line; std::getline(file, line);) {
    lines.push_back(line);
  }
  return lines;
}

std::string readText(const std::wstring& path) {
  // Read in binary mode, so the output keeps its line endings exactly as written.
  std::ifstream file(path.c_str(), std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Debugs the process until it ends or the time runs out; true when it ended.
bool debugUntilExit(DWORD limitMs) {
  // The deadline is fixed once. The 100 ms wait per event lets the loop notice it even when no
  // events arrive.
  const ULONGLONG deadline = GetTickCount64() + limitMs;
  DEBUG_EVENT event{};
  while (GetTickCount64() < deadline) {
    if (!WaitForDebugEvent(&event, 100)) {
      continue;
    }
    DWORD status = DBG_CONTINUE;
    // The debugger is given open file handles for the image and for each loaded DLL, and must
    // close them itself.
    if (event.dwDebugEventCode == CREATE_PROCESS_DEBUG_EVENT && event.u.CreateProcessInfo.hFile != nullptr) {
      CloseHandle(event.u.CreateProcessInfo.hFile);
    } else if (event.dwDebugEventCode == LOAD_DLL_DEBUG_EVENT && event.u.LoadDll.hFile != nullptr) {
      CloseHandle(event.u.LoadDll.hFile);
    } else if (event.dwDebugEventCode == EXCEPTION_DEBUG_EVENT &&
               event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT) {
      // Exceptions other than breakpoints go back unhandled, so the program's own handling runs as
      // it would without a debugger; breakpoints are simply continued.
      status = DBG_EXCEPTION_NOT_HANDLED;
    }
    // Noted before continuing, because the exit event must still be continued before the loop
    // returns.
    const bool exited = event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT;
    ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    if (exited) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string RunnerRun::line(const std::string& prefix) const {
  for (const std::string& entry : report) {
    // rfind at position 0 can only match at the start, so this is a prefix test.
    if (entry.rfind(prefix, 0) == 0) {
      return entry;
    }
  }
  return {};
}

bool RunnerRun::has(const std::string& wanted) const {
  for (const std::string& entry : report) {
    if (entry == wanted) {
      return true;
    }
  }
  return false;
}

size_t RunnerRun::count(const std::string& prefix) const {
  size_t matches = 0;
  for (const std::string& entry : report) {
    matches += entry.rfind(prefix, 0) == 0 ? 1 : 0;
  }
  return matches;
}

std::vector<long> numbers(const std::string& line, const std::string& key) {
  std::vector<long> values;
  // The key must follow a blank, so "client" does not match inside a longer key ending in it. A
  // key at the very start of the line is not found.
  const size_t start = line.find(" " + key + "=");
  if (start == std::string::npos) {
    return values;
  }
  // Skips the blank, the key and "=", then takes the text up to the next blank; for example "
  // window=10,10,1280,720 client=..." gives {10, 10, 1280, 720}.
  std::istringstream stream(line.substr(start + key.size() + 2));
  std::string field;
  stream >> field;
  std::istringstream parts(field);
  for (std::string part; std::getline(parts, part, ',');) {
    // std::stol throws on a part that is not a number, such as the empty part in "1,,2".
    values.push_back(std::stol(part));
  }
  return values;
}

std::wstring testFolder() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  return folder.substr(0, folder.find_last_of(L'\\'));
}

RunnerRun runRunner(const Launch& launch) {
  const std::wstring folder = testFolder();
  const std::wstring reportPath = folder + L"\\stub-report.txt";
  const std::wstring outputPath = folder + L"\\stub-output.txt";
  // Deleting the old report first keeps lines from an earlier run from being read as this run's.
  DeleteFileW(reportPath.c_str());
  // Set in this process; CreateProcessW gets no environment block, so the program inherits them.
  SetEnvironmentVariableW(L"ZELVARO_STUB_REPORT", reportPath.c_str());
  SetEnvironmentVariableW(L"ZELVARO_STUB_SCRIPT", wide(launch.script).c_str());

  // The file handle is inheritable and CreateProcessW is told to inherit handles, so the child can
  // write its standard output and error here.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE outputFile = CreateFileW(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  // Without output handles, STARTF_USESTDHANDLES still applies with null handles, so the program
  // starts with no standard output or error.
  if (launch.withOutputHandles) {
    startup.hStdOutput = outputFile;
    startup.hStdError = outputFile;
  }

  const std::wstring path = folder + L"\\" + launch.program;
  // The path is quoted so that a folder with blanks stays one argument. Any arguments follow after
  // a single blank.
  std::wstring commandLine = L"\"" + path + L"\"" + (launch.arguments.empty() ? L"" : L" " + launch.arguments);
  PROCESS_INFORMATION process{};
  RunnerRun run;
  const DWORD flags = launch.asDebugger ? DEBUG_ONLY_THIS_PROCESS : 0;
  if (!CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr, folder.c_str(),
                      &startup, &process)) {
    // When the start fails, ended stays false and the report and output stay empty.
    CloseHandle(outputFile);
    return run;
  }
  run.ended = launch.asDebugger ? debugUntilExit(kTimeLimitMs)
                                : WaitForSingleObject(process.hProcess, kTimeLimitMs) == WAIT_OBJECT_0;
  if (!run.ended) {
    TerminateProcess(process.hProcess, 99);
    if (launch.asDebugger) {
      // Detaching means this thread stops being the process's debugger, so the killed process can
      // finish without further debug events being continued.
      DebugActiveProcessStop(process.dwProcessId);
    }
  }
  // Waited for in every case, so the exit code is final and the output file is no longer being
  // written when it is read.
  WaitForSingleObject(process.hProcess, INFINITE);
  GetExitCodeProcess(process.hProcess, &run.exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  CloseHandle(outputFile);
  run.report = readLines(reportPath);
  run.output = readText(outputPath);
  return run;
}

// Joins the values as "{a, b, c}", for example "{10, 10, 1280, 720}". An empty vector shows as
// "{}".
doctest::String doctest::StringMaker<std::vector<long>>::convert(const std::vector<long>& values) {
  std::string text = "{";
  for (size_t i = 0; i < values.size(); ++i) {
    text += (i == 0 ? "" : ", ") + std::to_string(values[i]);
  }
  text += "}";
  return text.c_str();
}
