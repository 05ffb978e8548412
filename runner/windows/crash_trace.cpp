#include "crash_trace.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

constexpr int kMostFrames = 32;

// The log the engine writes (ZELVARO_LOG_FILE, else zelvaro.log in %LOCALAPPDATA%\com.orlathe\zelvaro), found
// before any crash: a crashed process should ask as little as possible. Empty when there is none.
wchar_t logPath[MAX_PATH + 64] = L"";

void findLog() {
  const DWORD named = GetEnvironmentVariableW(L"ZELVARO_LOG_FILE", logPath, MAX_PATH);
  if (named > 0 && named < MAX_PATH)
    return;
  const DWORD local = GetEnvironmentVariableW(L"LOCALAPPDATA", logPath, MAX_PATH);
  if (local == 0 || local >= MAX_PATH) {
    logPath[0] = L'\0';
    return;
  }
  wcscat(logPath, L"\\com.orlathe\\zelvaro\\zelvaro.log");
}

// "module+0xoffset" of an address, or the bare address outside every module.
void printPlace(FILE* out, DWORD64 address) {
  HMODULE module = nullptr;
  wchar_t path[MAX_PATH] = L"?";
  if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(address), &module) &&
      GetModuleFileNameW(module, path, MAX_PATH) > 0) {
    const wchar_t* name = wcsrchr(path, L'\\');
    std::fwprintf(out, L"  %ls+0x%llx\n", name ? name + 1 : path,
                  static_cast<unsigned long long>(address - reinterpret_cast<DWORD64>(module)));
  } else {
    std::fwprintf(out, L"  0x%llx\n", static_cast<unsigned long long>(address));
  }
}

void printTrace(FILE* out, EXCEPTION_POINTERS* exception) {
  std::fprintf(out, "zelvaro: crashed with exception 0x%lx; the stack:\n",
               static_cast<unsigned long>(exception->ExceptionRecord->ExceptionCode));
  // The frames unwound from the faulting context by the modules' unwind tables.
  CONTEXT context = *exception->ContextRecord;
  for (int frame = 0; frame < kMostFrames && context.Rip != 0; ++frame) {
    printPlace(out, context.Rip);
    DWORD64 imageBase = 0;
    RUNTIME_FUNCTION* function = RtlLookupFunctionEntry(context.Rip, &imageBase, nullptr);
    if (function == nullptr) {
      // A leaf function: the return address is on top of the stack.
      context.Rip = *reinterpret_cast<DWORD64*>(context.Rsp);
      context.Rsp += sizeof(DWORD64);
      continue;
    }
    void* handlerData = nullptr;
    DWORD64 establisherFrame = 0;
    RtlVirtualUnwind(UNW_FLAG_NHANDLER, imageBase, context.Rip, function, &context, &handlerData, &establisherFrame,
                     nullptr);
  }
  std::fflush(out);
}

LONG WINAPI traceCrash(EXCEPTION_POINTERS* exception) {
  printTrace(stderr, exception);
  // Nobody sees the standard error of a program started from the Start menu: the trace goes to the log too.
  if (logPath[0] != L'\0') {
    if (FILE* log = _wfopen(logPath, L"a")) {
      printTrace(log, exception);
      std::fclose(log);
    }
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void traceCrashes() {
  findLog();
  SetUnhandledExceptionFilter(traceCrash);
}
