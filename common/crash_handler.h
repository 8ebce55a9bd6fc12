// The crash handler: on a fatal signal it writes "异常错误信息.txt" (code, address,
// flags and call stack) and "异常错误.dmp" (our own dump) into the working folder,
// prints a message naming both files and ends the process by the same signal.
// File formats and the signal-to-code mapping: docs/crash-reports.md.
#pragma once

#include <string>
#include <vector>

struct CallStackInfo {
  std::string module = "N/A";
  std::string function = "N/A";
  std::string file = "N/A";
  std::string line = "N/A";
};

// Installs the handler for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT on an alternate
// stack (and gives the calling thread its alternate stack). The last library that
// installs it is the handler in force. When several threads crash at once, the first
// one reports and the others wait for the process to end.
void install_crash_handler();
// Gives the calling thread an alternate signal stack unless it has one; every worker
// thread calls it. A stack made here is released when the thread ends.
void ensure_alternate_signal_stack();
// The code printed for a signal, e.g. SIGSEGV -> 0xC0000005 (see docs/crash-reports.md).
unsigned int crash_code_for_signal(int signo);
// The same, refined by the signal's si_code where it tells more (SIGFPE, SIGILL).
unsigned int crash_code_for_signal(int signo, int si_code);
// True when the module's base name (no folder, no extension) is "mididump" or "ntdll",
// compared without regard to case as module names are on the original platform.
bool keeps_module_data(const char* module_path);
