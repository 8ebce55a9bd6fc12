/*
 * Crashes child processes in several ways and checks the text report and the dump they leave, then
 * checks two plain functions of the crash handler by table. For a crash the parent enters a fresh
 * folder, a death test's child installs the handler there and faults, and once the child has died
 * by the expected signal the parent reads the files. The child shares the parent's working folder,
 * so entering it must come before the death test.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/crash_handler.h"
#include "common/thread_base.h"
#include "tests/support/program_folder.h"

namespace {

using corvane::test::ProgramFolder;

// The faults are real; the undefined-behaviour sanitizer must not catch them first.
#define CV_REAL_FAULT __attribute__((noinline, no_sanitize("undefined")))

// Read through a volatile pointer: a null the compiler can see is turned into a trap
// (or the call is dropped altogether), which is not the fault under test.
volatile int* volatile g_null_target = nullptr;

CV_REAL_FAULT void write_through_null() { *g_null_target = 1; }

// Both variables are volatile so that the division is neither worked out in advance nor dropped as
// unused.
CV_REAL_FAULT void divide_by_zero() {
  volatile int zero = 0;
  volatile int result = 10 / zero;
  (void)result;
}

CV_REAL_FAULT void read_past_end_of_file() {
  // Reading a mapped page that lies wholly beyond the end of its file raises SIGBUS.
  int fd = open("empty.bin", O_RDWR | O_CREAT | O_TRUNC, 0644);
  // The file was just cut to zero length, so even the first byte of the page lies past its end.
  // Mapping it succeeds; the read is what faults.
  void* page = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
  volatile char c = *static_cast<volatile char*>(page);
  (void)c;
}

// On x86 this is an undefined instruction and raises SIGILL. Other processors may raise another
// signal, so its row in the table is compiled for x86 only.
CV_REAL_FAULT void illegal_instruction() { __builtin_trap(); }

void call_abort() { std::abort(); }

class CrashingWorker : public ThreadBase {
 public:
  CrashingWorker() : ThreadBase("ThreadBase") {}
  void Run() override { write_through_null(); }
};

// The wait keeps the worker object alive, and the process running, until the fault in the other
// thread ends both.
void crash_in_worker_thread() {
  CrashingWorker worker;
  worker.Start();
  worker.WaitFinished(-1);
}

// Several threads fault at the same moment; only one may report.
void crash_in_four_threads_at_once() {
  // A starting gate: each thread counts itself in and spins until the count is 4, so that no
  // thread faults before the last one is up.
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&ready] {
      // An alternate signal stack belongs to a single thread, so each of these plain threads asks
      // for its own before it faults.
      ensure_alternate_signal_stack();
      ++ready;
      while (ready.load() < 4) {
      }
      write_through_null();
    });
  }
  // The process dies during this wait. Without it the vector would destroy running threads, which
  // calls std::terminate and would end the child by SIGABRT instead of SIGSEGV.
  for (auto& t : threads) t.join();
}

// A newline at the very end adds no empty line, so each entry after the first can be required to
// be a stack frame.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string own_executable() {
  // readlink adds no terminating NUL, so the text is built from the returned length; a failure
  // gives empty text.
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

int occurrences(const std::string& text, const std::string& piece) {
  int n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

const char kFinalMessage[] =
    "*** 软件发生错误，请把软件目录中的【异常错误.dmp】和【异常错误信息.txt】发给技术人员!!!  ***";

// Checks the two files a crash leaves in the working folder.
void expect_crash_files(const ProgramFolder& folder, int signo, const std::string& code) {
  ASSERT_TRUE(folder.exists("异常错误信息.txt"));
  ASSERT_TRUE(folder.exists("异常错误.dmp"));
  // Raw stack memory may hold a password: the reports are the owner's only.
  for (const char* report : {"异常错误.dmp", "异常错误信息.txt"}) {
    struct stat st {};
    ASSERT_EQ(stat(folder.file(report).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << report;
  }
  auto lines = split_lines(folder.read_file("异常错误信息.txt"));
  ASSERT_GE(lines.size(), 2u) << "a first line and at least one frame";

  std::smatch head;
  // The code goes into the pattern as it is, which works because the codes are plain hex digits.
  // The group keeps the 8-digit address for the first frame.
  ASSERT_TRUE(std::regex_match(
      lines[0], head,
      std::regex("ErrorCode:\\[" + code + "\\] Address:\\[([0-9A-F]{8})\\] Flags:\\[00000000\\]")))
      << lines[0];

  // Group 1 is the 16-digit address, group 2 the module. For 0x0000555512345678 the last eight
  // digits, 12345678, are what the first line must show.
  const std::regex frame("0x([0-9A-F]{16})\\(\\) : \\[(.*)\\] \\(File:\\[N/A\\]@LineN/A\\)\\.");
  bool own_module_seen = false;
  const std::string exe = own_executable();
  for (size_t i = 1; i < lines.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, frame)) << lines[i];
    if (i == 1) {
      // The first frame is the interrupted instruction, whose low 32 bits are the address.
      EXPECT_EQ(m[1].str().substr(8), head[1].str());
    }
    // Searching backwards from position 0 can match only there, so this asks whether the module
    // text starts with the program's path and an offset.
    if (m[2].str().rfind(exe + "+0x", 0) == 0) own_module_seen = true;
  }
  EXPECT_TRUE(own_module_seen) << "a frame of the test program names it with its offset";

  std::string dump = folder.read_file("异常错误.dmp");
  EXPECT_EQ(dump.rfind("CORVANE CRASH DUMP 1\nsignal: " + std::to_string(signo) + " ", 0), 0u);
  EXPECT_NE(dump.find("\ncode: " + code + "\n"), std::string::npos);
  EXPECT_NE(dump.find("\n[registers]\n"), std::string::npos);
  EXPECT_NE(dump.find("\n[maps]\n"), std::string::npos);
  EXPECT_NE(dump.find(exe), std::string::npos) << "the memory map lists the program";
  std::smatch stack;
  // The header gives the stack's start address and, in decimal, the number of raw bytes that
  // follow it.
  ASSERT_TRUE(std::regex_search(dump, stack, std::regex("\n\\[stack 0x[0-9A-F]{16} (\\d+)\\]\n")));
  EXPECT_GT(std::stoul(stack[1].str()), 0u);
  // The end is reckoned, not searched for, since raw stack bytes could hold any text, even the end
  // mark. A header ending at offset 900 with a count of 4096 puts the mark at 4996. In a dump cut
  // short before that point substr throws, which fails the test too.
  size_t stack_bytes_end =
      static_cast<size_t>(stack.position(0) + stack.length(0)) + std::stoul(stack[1].str());
  EXPECT_EQ(dump.substr(stack_bytes_end), "\n[end]\n") << "the stack section has its length";
}

// The signal is how the child must die; the code is the hex text expected in both files.
struct CrashCase {
  const char* name;
  void (*crash)();
  int signo;
  const char* code;
};

class CrashReport : public ::testing::TestWithParam<CrashCase> {};

TEST_P(CrashReport, WritesBothFilesAndEndsByTheSignal) {
  const CrashCase& c = GetParam();
  ProgramFolder folder;
  folder.enter();  // the working folder of this process and of the death test's child
  // The old dump has other contents and a wider mode, so the later checks also prove that a crash
  // replaces the text and narrows the mode to 0600.
  folder.write_file("异常错误.dmp", "an earlier crash's dump");  // made 0644
  // The block runs in a child process: the handler is never installed in the test program itself,
  // which lives on to read the files.
  EXPECT_EXIT(
      {
        install_crash_handler();
        c.crash();
      },
      ::testing::KilledBySignal(c.signo), "发给技术人员");
  expect_crash_files(folder, c.signo, c.code);
}

// The worker thread's row expects the same signal and code as the plain null write: the thread
// that faults must make no difference.
INSTANTIATE_TEST_SUITE_P(
    Signals, CrashReport,
    ::testing::Values(CrashCase{"NullWrite", write_through_null, SIGSEGV, "C0000005"},
                      CrashCase{"BusError", read_past_end_of_file, SIGBUS, "C0000005"},
                      CrashCase{"DivideByZero", divide_by_zero, SIGFPE, "C0000094"},
#if defined(__x86_64__) || defined(__i386__)
                      CrashCase{"IllegalInstruction", illegal_instruction, SIGILL, "C000001D"},
#endif
                      CrashCase{"Abort", call_abort, SIGABRT, "40000015"},
                      CrashCase{"WorkerThread", crash_in_worker_thread, SIGSEGV, "C0000005"}),
    [](const ::testing::TestParamInfo<CrashCase>& info) { return info.param.name; });

TEST(CrashReport, ThreadsCrashingTogetherGiveOneReport) {
  ProgramFolder folder;
  folder.enter();
  EXPECT_EXIT(
      {
        install_crash_handler();
        crash_in_four_threads_at_once();
      },
      ::testing::KilledBySignal(SIGSEGV),
      ::testing::Matcher<const std::string&>(::testing::Truly(
          [](const std::string& err) { return occurrences(err, kFinalMessage) == 1; })));
  std::string report = folder.read_file("异常错误信息.txt");
  EXPECT_EQ(occurrences(report, "ErrorCode:"), 1) << report;
  expect_crash_files(folder, SIGSEGV, "C0000005");
}

// The second field is the signal's cause as the kernel gives it in siginfo, which can change the
// code for the same signal.
struct CodeCase {
  int signo;
  int si_code;
  unsigned expected;
};

class CrashCode : public ::testing::TestWithParam<CodeCase> {};

TEST_P(CrashCode, MapsTheSignalToTheWindowsStyleCode) {
  EXPECT_EQ(crash_code_for_signal(GetParam().signo, GetParam().si_code), GetParam().expected);
}

// SIGFPE shows the choice by cause: integer division gives C0000094, integer overflow C0000095 and
// floating division C000008E. Sent by a thread instead of raised by a fault (SI_TKILL), it gives
// the code for integer division.
INSTANTIATE_TEST_SUITE_P(Mapping, CrashCode,
                         ::testing::Values(CodeCase{SIGSEGV, SEGV_MAPERR, 0xC0000005u},
                                           CodeCase{SIGSEGV, SI_USER, 0xC0000005u},
                                           CodeCase{SIGBUS, BUS_ADRERR, 0xC0000005u},
                                           CodeCase{SIGBUS, BUS_ADRALN, 0x80000002u},
                                           CodeCase{SIGFPE, FPE_INTDIV, 0xC0000094u},
                                           CodeCase{SIGFPE, FPE_INTOVF, 0xC0000095u},
                                           CodeCase{SIGFPE, FPE_FLTDIV, 0xC000008Eu},
                                           CodeCase{SIGFPE, SI_TKILL, 0xC0000094u},
                                           CodeCase{SIGILL, ILL_ILLOPN, 0xC000001Du},
                                           CodeCase{SIGILL, ILL_PRVOPC, 0xC0000096u},
                                           CodeCase{SIGABRT, SI_TKILL, 0x40000015u}));

struct ModuleCase {
  const char* path;
  bool keeps;
};

class KeepsModuleData : public ::testing::TestWithParam<ModuleCase> {};

// Only the part after the last slash or backslash counts, without regard to case and with or
// without an extension. So NTDLL.DLL is kept, while ntdll2.dll, a name with .bak added and a mere
// folder called mididump are not. Empty and null paths give false.
TEST_P(KeepsModuleData, OnlyTheProgramAndNtdllByBaseName) {
  EXPECT_EQ(keeps_module_data(GetParam().path), GetParam().keeps)
      << (GetParam().path ? GetParam().path : "(null)");
}

INSTANTIATE_TEST_SUITE_P(Names, KeepsModuleData,
                         ::testing::Values(ModuleCase{"C:\\app\\mididump.exe", true},
                                           ModuleCase{"C:\\Windows\\System32\\ntdll.dll", true},
                                           ModuleCase{"/opt/corvane/ntdll.so", true},
                                           ModuleCase{"NTDLL.DLL", true},
                                           ModuleCase{"mididump", true},
                                           ModuleCase{"ntdll2.dll", false},
                                           ModuleCase{"C:\\app\\Tradehub.dll", false},
                                           ModuleCase{"/x/mididump.exe.bak", false},
                                           ModuleCase{"mididump/Tradehub.so", false},
                                           ModuleCase{"", false}, ModuleCase{nullptr, false}));

}  // namespace
