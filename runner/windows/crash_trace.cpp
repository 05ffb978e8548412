#include "crash_trace.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

constexpr int kMostFrames = 32;

// "module+0xoffset" of an address, or the bare address outside every module.
void printPlace(DWORD64 address) {
  HMODULE module = nullptr;
  wchar_t path[MAX_PATH] = L"?";
  if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(address), &module) &&
      GetModuleFileNameW(module, path, MAX_PATH) > 0) {
    const wchar_t* name = wcsrchr(path, L'\\');
    std::fwprintf(stderr, L"  %ls+0x%llx\n", name ? name + 1 : path,
                  static_cast<unsigned long long>(address - reinterpret_cast<DWORD64>(module)));
  } else {
    std::fwprintf(stderr, L"  0x%llx\n", static_cast<unsigned long long>(address));
  }
}

LONG WINAPI traceCrash(EXCEPTION_POINTERS* exception) {
  std::fprintf(stderr, "zelvaro: crashed with exception 0x%lx; the stack:\n",
               static_cast<unsigned long>(exception->ExceptionRecord->ExceptionCode));
  // The frames unwound from the faulting context by the modules' unwind tables.
  CONTEXT context = *exception->ContextRecord;
  for (int frame = 0; frame < kMostFrames && context.Rip != 0; ++frame) {
    printPlace(context.Rip);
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
  std::fflush(stderr);
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void traceCrashes() {
  SetUnhandledExceptionFilter(traceCrash);
}
