#include "common/crash_handler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Everything the signal handler calls is async-signal-safe: raw system calls (open,
// read, write, close through syscall(2), which also keeps the sanitizers' interceptors
// out of the way), the string functions POSIX lists as safe, backtrace() (loaded once at
// install time so that it allocates nothing later), sigaction, sigprocmask and raise.
// No stdio, no allocation, no locks. The handler's buffers are static: only one thread
// ever gets past the entry flag.

namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr const char* kInfoFile = "异常错误信息.txt";
constexpr const char* kDumpFile = "异常错误.dmp";
constexpr const char* kFinalMessage =
    "*** 软件发生错误，请把软件目录中的【异常错误.dmp】和【异常错误信息.txt】发给技术人员!!!  ***";
constexpr size_t kAltStackSize = 64 * 1024;
constexpr int kMaxFrames = 64;
constexpr size_t kModuleTextSize = 512;
// The dump keeps this much of the stack below the stack pointer (red zone, the
// interrupted frame's scratch) and above it (the frames of the call stack).
constexpr uintptr_t kStackBelow = 512;
constexpr uintptr_t kStackAbove = 16 * 1024;

// ---------------------------------------------------------------------------------------
// Signal-safe output

long sys_open(const char* path, int flags, int mode) {
  return syscall(SYS_openat, AT_FDCWD, path, flags, mode);
}
void sys_close(int fd) { syscall(SYS_close, fd); }
// Opens a report file for writing, readable by its owner only (a file left by an earlier
// crash keeps its mode through O_TRUNC, so the mode is set again).
int open_private(const char* path) {
  int fd = static_cast<int>(sys_open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (fd >= 0) syscall(SYS_fchmod, fd, 0600);
  return fd;
}

// Writes n bytes; returns the number written (less on an error such as EFAULT).
size_t raw_write(int fd, const void* data, size_t n) {
  if (fd < 0) return 0;
  const char* p = static_cast<const char*>(data);
  size_t done = 0;
  while (done < n) {
    long r = syscall(SYS_write, fd, p + done, n - done);
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return done;
}

// Upper-case hex with at least min_digits digits; out holds 17 bytes.
size_t format_hex(char* out, uint64_t value, int min_digits) {
  char digits[16];
  int n = 0;
  do {
    digits[n++] = "0123456789ABCDEF"[value & 0xF];
    value >>= 4;
  } while (value != 0 && n < 16);
  while (n < min_digits && n < 16) digits[n++] = '0';
  for (int i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
  out[n] = '\0';
  return static_cast<size_t>(n);
}

// A small buffered writer to one descriptor (a negative descriptor swallows the text).
class SignalWriter {
 public:
  explicit SignalWriter(int fd) : fd_(fd) {}
  ~SignalWriter() { Flush(); }
  SignalWriter(const SignalWriter&) = delete;
  SignalWriter& operator=(const SignalWriter&) = delete;

  void Put(const char* text) {
    while (*text) PutChar(*text++);
  }
  void PutChar(char c) {
    if (len_ == sizeof buf_) Flush();
    buf_[len_++] = c;
  }
  void PutHex(uint64_t value, int min_digits) {
    char text[17];
    format_hex(text, value, min_digits);
    Put(text);
  }
  void PutDec(int64_t value) {
    char text[24];
    int n = 0;
    uint64_t v = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    do {
      text[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    if (value < 0) PutChar('-');
    while (n > 0) PutChar(text[--n]);
  }
  void Flush() {
    raw_write(fd_, buf_, len_);
    len_ = 0;
  }

 private:
  int fd_;
  char buf_[256];
  size_t len_ = 0;
};

// ---------------------------------------------------------------------------------------
// The memory map

// Buffers of the one reporting thread.
char g_read_buffer[4096];
char g_map_line[1024];
uintptr_t g_pcs[kMaxFrames + 1];
void* g_frames[kMaxFrames];
char g_modules[kMaxFrames + 1][kModuleTextSize];

struct MapEntry {
  uintptr_t start = 0;
  uintptr_t end = 0;
  uintptr_t offset = 0;
  bool readable = false;
  const char* path = "";  // points into g_map_line
};

uintptr_t parse_hex(const char*& p) {
  uintptr_t v = 0;
  for (;; ++p) {
    char c = *p;
    if (c >= '0' && c <= '9')
      v = v * 16 + static_cast<uintptr_t>(c - '0');
    else if (c >= 'a' && c <= 'f')
      v = v * 16 + static_cast<uintptr_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      v = v * 16 + static_cast<uintptr_t>(c - 'A' + 10);
    else
      return v;
  }
}

void skip_field(const char*& p) {
  while (*p && *p != ' ') ++p;
  while (*p == ' ') ++p;
}

// "start-end perms offset dev inode   path"
bool parse_map_line(const char* line, MapEntry* entry) {
  const char* p = line;
  entry->start = parse_hex(p);
  if (*p != '-') return false;
  ++p;
  entry->end = parse_hex(p);
  if (*p != ' ') return false;
  ++p;
  entry->readable = *p == 'r';
  skip_field(p);  // perms
  entry->offset = parse_hex(p);
  while (*p == ' ') ++p;
  skip_field(p);  // dev
  skip_field(p);  // inode
  entry->path = p;
  return true;
}

// Calls visit(entry) for every line of /proc/self/maps, and raw(bytes, n) for every
// chunk read (both may be null). Returns false when the file cannot be read.
template <class Visit, class Raw>
bool read_maps(Visit visit, Raw raw) {
  int fd = static_cast<int>(sys_open("/proc/self/maps", O_RDONLY | O_CLOEXEC, 0));
  if (fd < 0) return false;
  size_t line_len = 0;
  for (;;) {
    long n = syscall(SYS_read, fd, g_read_buffer, sizeof g_read_buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    raw(g_read_buffer, static_cast<size_t>(n));
    for (long i = 0; i < n; ++i) {
      char c = g_read_buffer[i];
      if (c == '\n') {
        g_map_line[line_len] = '\0';
        MapEntry entry;
        if (parse_map_line(g_map_line, &entry)) visit(entry);
        line_len = 0;
      } else if (line_len + 1 < sizeof g_map_line) {
        g_map_line[line_len++] = c;
      }
    }
  }
  sys_close(fd);
  return true;
}

// Names the mapping of every frame ("path+0xOFFSET", the offset in the file, ready for
// addr2line) and finds the mapping that holds the stack pointer.
void resolve_frames(int count, uintptr_t sp, MapEntry* stack_map) {
  read_maps(
      [&](const MapEntry& e) {
        if (sp >= e.start && sp < e.end) *stack_map = e;
        if (e.path[0] != '/') return;
        for (int i = 0; i < count; ++i) {
          uintptr_t pc = g_pcs[i];
          if (g_modules[i][0] != '\0' || pc < e.start || pc >= e.end) continue;
          char* out = g_modules[i];
          size_t len = strnlen(e.path, kModuleTextSize - 24);
          memcpy(out, e.path, len);
          memcpy(out + len, "+0x", 3);
          format_hex(out + len + 3, pc - e.start + e.offset, 1);
        }
      },
      [](const char*, size_t) {});
  // The stack mapping's path was only valid during the visit.
  stack_map->path = "";
}

// ---------------------------------------------------------------------------------------
// The interrupted context

uintptr_t context_pc(const void* context) {
  if (!context) return 0;
  const ucontext_t* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return static_cast<uintptr_t>(uc->uc_mcontext.pc);
#else
  (void)uc;
  return 0;
#endif
}

uintptr_t context_sp(const void* context) {
  if (!context) return 0;
  const ucontext_t* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
  return static_cast<uintptr_t>(uc->uc_mcontext.sp);
#else
  (void)uc;
  return 0;
#endif
}

void write_registers(SignalWriter& w, const void* context) {
  if (!context) return;
  const ucontext_t* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  static const char* const kNames[NGREG] = {"r8",     "r9",  "r10",    "r11",     "r12", "r13",
                                            "r14",    "r15", "rdi",    "rsi",     "rbp", "rbx",
                                            "rdx",    "rax", "rcx",    "rsp",     "rip", "eflags",
                                            "csgsfs", "err", "trapno", "oldmask", "cr2"};
  for (int i = 0; i < NGREG; ++i) {
    w.Put(kNames[i]);
    w.Put(" 0x");
    w.PutHex(static_cast<uint64_t>(uc->uc_mcontext.gregs[i]), 16);
    w.PutChar('\n');
  }
#elif defined(__aarch64__)
  for (int i = 0; i < 31; ++i) {
    w.PutChar('x');
    w.PutDec(i);
    w.Put(" 0x");
    w.PutHex(uc->uc_mcontext.regs[i], 16);
    w.PutChar('\n');
  }
  w.Put("sp 0x");
  w.PutHex(uc->uc_mcontext.sp, 16);
  w.Put("\npc 0x");
  w.PutHex(uc->uc_mcontext.pc, 16);
  w.Put("\npstate 0x");
  w.PutHex(uc->uc_mcontext.pstate, 16);
  w.PutChar('\n');
#else
  (void)uc;
#endif
}

const char* signal_name(int signo) {
  switch (signo) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGFPE:
      return "SIGFPE";
    case SIGILL:
      return "SIGILL";
    case SIGABRT:
      return "SIGABRT";
    default:
      return "?";
  }
}

// ---------------------------------------------------------------------------------------
// The dump file "异常错误.dmp" (format: docs/crash-reports.md)

void write_dump(SignalWriter& out, int signo, const siginfo_t* info, const void* context,
                unsigned code, uintptr_t pc, uintptr_t sp, const MapEntry& stack_map, long tid) {
  // The dump holds raw stack memory, which may hold a password typed a moment before.
  int fd = open_private(kDumpFile);
  if (fd < 0) {
    out.Put("CreateFile failed. Error: ");
    out.PutDec(errno);
    out.Put(" \n");
    return;
  }
  {
    SignalWriter w(fd);
    w.Put("CORVANE CRASH DUMP 1\nsignal: ");
    w.PutDec(signo);
    w.PutChar(' ');
    w.Put(signal_name(signo));
    w.Put("\ncode: ");
    w.PutHex(code, 8);
    w.Put("\nsi_code: ");
    w.PutDec(info ? info->si_code : 0);
    w.Put("\nsi_errno: ");
    w.PutDec(info ? info->si_errno : 0);
    w.Put("\nfault_address: 0x");
    w.PutHex(info ? reinterpret_cast<uintptr_t>(info->si_addr) : 0, 16);
    w.Put("\nsender_pid: ");
    w.PutDec(info && info->si_code <= 0 ? info->si_pid : 0);
    w.Put("\npc: 0x");
    w.PutHex(pc, 16);
    w.Put("\nsp: 0x");
    w.PutHex(sp, 16);
    w.Put("\npid: ");
    w.PutDec(getpid());
    w.Put("\ntid: ");
    w.PutDec(tid);
    w.Put("\n[registers]\n");
    write_registers(w, context);
    w.Put("[maps]\n");
    w.Flush();
    read_maps([](const MapEntry&) {},
              [fd](const char* bytes, size_t n) { raw_write(fd, bytes, n); });

    uintptr_t lo = 0;
    uintptr_t hi = 0;
    if (stack_map.end > stack_map.start && stack_map.readable) {
      lo = sp > stack_map.start + kStackBelow ? sp - kStackBelow : stack_map.start;
      hi = stack_map.end - sp > kStackAbove ? sp + kStackAbove : stack_map.end;
    }
    w.Put("[stack 0x");
    w.PutHex(lo, 16);
    w.PutChar(' ');
    w.PutDec(static_cast<int64_t>(hi - lo));
    w.Put("]\n");
    w.Flush();
    size_t written = raw_write(fd, reinterpret_cast<const void*>(lo), hi - lo);
    // Keep the declared length even if the memory could not be read.
    static const char kZeros[256] = {};
    while (written < hi - lo) {
      size_t n = hi - lo - written < sizeof kZeros ? hi - lo - written : sizeof kZeros;
      if (raw_write(fd, kZeros, n) != n) break;
      written += n;
    }
    w.Put("\n[end]\n");
  }
  sys_close(fd);
  out.Put("Minidump created.\n");
}

// ---------------------------------------------------------------------------------------
// The handler

// The thread id of the thread that reports, 0 while none does.
std::atomic<long> g_reporting_thread{0};

[[noreturn]] void end_by_signal(int signo) {
  struct sigaction dfl;
  memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(signo, &dfl, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signo);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signo);
  _exit(128 + signo);
}

void crash_signal_handler(int signo, siginfo_t* info, void* context) {
  const long tid = syscall(SYS_gettid);
  long expected = 0;
  if (!g_reporting_thread.compare_exchange_strong(expected, tid)) {
    // A crash inside our own report: give up the report and end at once.
    if (expected == tid) end_by_signal(signo);
    // Another thread reports; it ends the process.
    for (;;) pause();
  }

  const uintptr_t pc = context_pc(context);
  const uintptr_t sp = context_sp(context);
  const unsigned code = crash_code_for_signal(signo, info ? info->si_code : 0);
  char code_text[17];
  char address_text[17];
  char flags_text[17];
  format_hex(code_text, code, 8);
  format_hex(address_text, pc & 0xFFFFFFFFu, 8);
  format_hex(flags_text, 0, 8);

  // The frames: start at the interrupted instruction, dropping the handler's own frames.
  int frames = backtrace(g_frames, kMaxFrames);
  int first = -1;
  for (int i = 0; i < frames; ++i) {
    if (reinterpret_cast<uintptr_t>(g_frames[i]) == pc) {
      first = i;
      break;
    }
  }
  int count = 0;
  if (first < 0) {
    if (pc != 0) g_pcs[count++] = pc;
    first = 0;
  }
  for (int i = first; i < frames; ++i) g_pcs[count++] = reinterpret_cast<uintptr_t>(g_frames[i]);
  MapEntry stack_map;
  resolve_frames(count, sp, &stack_map);

  int txt_fd = open_private(kInfoFile);
  SignalWriter out(STDOUT_FILENO);
  {
    SignalWriter txt(txt_fd);
    txt.Put("ErrorCode:[");
    txt.Put(code_text);
    txt.Put("] Address:[");
    txt.Put(address_text);
    txt.Put("] Flags:[");
    txt.Put(flags_text);
    txt.Put("]\n");
    txt.Flush();

    out.Put("ErrorCode: ");
    out.Put(code_text);
    out.Put("\nAddress: ");
    out.Put(address_text);
    out.Put("\nFlags: ");
    out.Put(flags_text);
    out.Put("\nCallStack: \n");
    for (int i = 0; i < count; ++i) {
      char function[24] = "0x";
      format_hex(function + 2, g_pcs[i], 16);
      const char* module = g_modules[i][0] ? g_modules[i] : "N/A";
      out.Put(function);
      out.Put("() : [");
      out.Put(module);
      out.Put("] (File: N/A @Line N/A)\n");
      txt.Put(function);
      txt.Put("() : [");
      txt.Put(module);
      txt.Put("] (File:[N/A]@LineN/A).\n");
    }
  }
  if (txt_fd >= 0) sys_close(txt_fd);

  write_dump(out, signo, info, context, code, pc, sp, stack_map, tid);
  out.Flush();

  SignalWriter err(STDERR_FILENO);
  err.Put(kFinalMessage);
  err.PutChar('\n');
  err.Flush();
  end_by_signal(signo);
}

// ---------------------------------------------------------------------------------------
// Alternate signal stacks

// A stack made for a worker thread, released when the thread ends. The main thread's
// stack is never released: it must outlive the static destructors.
struct OwnedAltStack {
  void* mapping = nullptr;
  size_t mapping_size = 0;
  void* stack = nullptr;
  ~OwnedAltStack() {
    if (!mapping) return;
    stack_t current;
    if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == stack) {
      stack_t off;
      memset(&off, 0, sizeof off);
      off.ss_flags = SS_DISABLE;
      sigaltstack(&off, nullptr);
    }
    munmap(mapping, mapping_size);
  }
};
thread_local OwnedAltStack t_alt_stack;

}  // namespace

void ensure_alternate_signal_stack() {
  stack_t current;
  if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  size_t size = kAltStackSize;
  long min_size = sysconf(_SC_MINSIGSTKSZ);
  if (min_size > 0 && static_cast<size_t>(min_size) * 4 > size)
    size = (static_cast<size_t>(min_size) * 4 + page - 1) / page * page;
  void* mapping = mmap(nullptr, size + page, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (mapping == MAP_FAILED) return;
  mprotect(mapping, page, PROT_NONE);  // a guard page below the stack
  stack_t ss;
  memset(&ss, 0, sizeof ss);
  ss.ss_sp = static_cast<char*>(mapping) + page;
  ss.ss_size = size;
  if (sigaltstack(&ss, nullptr) != 0) {
    munmap(mapping, size + page);
    return;
  }
  if (getpid() != gettid()) {
    t_alt_stack.mapping = mapping;
    t_alt_stack.mapping_size = size + page;
    t_alt_stack.stack = ss.ss_sp;
  }
}

void install_crash_handler() {
  // The first backtrace() loads the unwinder (and allocates); do it now, not in the
  // handler.
  void* warm_up[4];
  backtrace(warm_up, 4);
  ensure_alternate_signal_stack();

  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = crash_signal_handler;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  // A second fault inside the handler then ends the process by default action
  // instead of entering the handler again.
  for (int s : kCrashSignals) sigaddset(&sa.sa_mask, s);
  for (int s : kCrashSignals) sigaction(s, &sa, nullptr);
}

unsigned int crash_code_for_signal(int signo) {
  switch (signo) {
    case SIGSEGV:
    case SIGBUS:
      return 0xC0000005u;  // access violation
    case SIGFPE:
      return 0xC0000094u;  // integer divide by zero
    case SIGILL:
      return 0xC000001Du;  // illegal instruction
    case SIGABRT:
      return 0x40000015u;  // fatal application exit (abort)
    default:
      return 0xE0000000u | static_cast<unsigned>(signo & 0xFF);
  }
}

unsigned int crash_code_for_signal(int signo, int si_code) {
  // si_code <= 0: sent by kill/raise, it tells nothing about the fault.
  if (si_code > 0) {
    if (signo == SIGFPE) {
      switch (si_code) {
        case FPE_INTDIV:
          return 0xC0000094u;
        case FPE_INTOVF:
          return 0xC0000095u;
        case FPE_FLTDIV:
          return 0xC000008Eu;
        case FPE_FLTOVF:
          return 0xC0000091u;
        case FPE_FLTUND:
          return 0xC0000093u;
        case FPE_FLTRES:
          return 0xC000008Fu;
        case FPE_FLTINV:
          return 0xC0000090u;
        case FPE_FLTSUB:
          return 0xC000008Cu;
        default:
          break;
      }
    } else if (signo == SIGILL && (si_code == ILL_PRVOPC || si_code == ILL_PRVREG)) {
      return 0xC0000096u;  // privileged instruction
    } else if (signo == SIGBUS && si_code == BUS_ADRALN) {
      return 0x80000002u;  // data type misalignment
    }
  }
  return crash_code_for_signal(signo);
}

bool keeps_module_data(const char* module_path) {
  if (!module_path) return false;
  const char* base = module_path;
  for (const char* p = module_path; *p; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  size_t len = strlen(base);
  const char* dot = strrchr(base, '.');
  if (dot) len = static_cast<size_t>(dot - base);
  return (len == 8 && strncasecmp(base, "mididump", 8) == 0) ||
         (len == 5 && strncasecmp(base, "ntdll", 5) == 0);
}
