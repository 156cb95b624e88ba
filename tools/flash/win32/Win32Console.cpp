// The console on Windows: one control handler for Ctrl-C, Ctrl-Break and the console's close,
// standard input read on a thread of its own, and standard output as UTF-8 bytes with a progress
// line redrawn in place only where the console handles virtual terminal sequences.
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "Console.h"
#include "Win32ErrorText.h"

namespace vexor::flash {
namespace {

bool IsConsole(HANDLE handle, DWORD* mode) {
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, mode);
}

}  // namespace

struct ConsoleOutput::Saved {
  UINT codePage = 0;  // the console's output code page before, 0: left as it was
  HANDLE out = nullptr;
  DWORD outMode = 0;
  bool restoreMode = false;
};

ConsoleOutput::ConsoleOutput() : saved_(std::make_unique<Saved>()) {
  // Binary mode: "\n" stays a bare LF, in a console and in a log alike, as on every system.
  // Without a stream (no standard output at all) there is nothing to set.
  for (std::FILE* stream : {stdout, stderr}) {
    const int fd = ::_fileno(stream);
    if (fd >= 0 && ::_setmode(fd, _O_BINARY) == -1) {
      std::fprintf(stderr, "vexor-flash: warning: the output stays in text mode\n");
    }
  }
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD outMode = 0;
  DWORD errMode = 0;
  const bool outConsole = IsConsole(out, &outMode);
  const bool errConsole = IsConsole(::GetStdHandle(STD_ERROR_HANDLE), &errMode);
  if (!outConsole && !errConsole) return;  // pipes and files take the bytes as they are

  // The texts are UTF-8; the console shows them so once its output code page says so.
  const UINT codePage = ::GetConsoleOutputCP();
  if (codePage != CP_UTF8) {
    if (codePage != 0 && ::SetConsoleOutputCP(CP_UTF8)) saved_->codePage = codePage;
  }
  if (!outConsole) return;
  if (outMode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) {
    redraws_ = true;
  } else if (::SetConsoleMode(out, outMode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
    // Consoles before Windows 10 refuse the mode: they get plain progress lines.
    redraws_ = true;
    saved_->out = out;
    saved_->outMode = outMode;
    saved_->restoreMode = true;
  }
}

ConsoleOutput::~ConsoleOutput() {
  std::fflush(stdout);
  std::fflush(stderr);
  // The console outlives the program: it gets back what it had. A failure leaves nothing to do.
  if (saved_->restoreMode) ::SetConsoleMode(saved_->out, saved_->outMode);
  if (saved_->codePage != 0) ::SetConsoleOutputCP(saved_->codePage);
}

int ConsoleOutput::Columns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

namespace {

// What the control handler's thread and the input thread reach: the handlers, called one at a
// time, and only while the watch lives.
struct Shared {
  std::mutex mutex;
  bool active = true;
  ConsoleHandlers handlers;

  void Call(std::function<void()> ConsoleHandlers::*which) {
    std::lock_guard lock(mutex);
    if (active && handlers.*which) (handlers.*which)();
  }
  void Interrupt(int status) {
    std::lock_guard lock(mutex);
    if (active && handlers.interrupt) handlers.interrupt(status);
  }
};

// The watch that hears the console's control events now; none before the first and after the
// last.
std::mutex currentMutex;
std::shared_ptr<Shared> current;

BOOL WINAPI OnControl(DWORD type) {
  std::shared_ptr<Shared> watch;
  {
    std::lock_guard lock(currentMutex);
    watch = current;
  }
  const bool keyed = type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT;
  // Ctrl-C and Ctrl-Break are the operator's interrupt; a console that closes is the hang-up
  // of a terminal.
  if (watch) watch->Interrupt(keyed ? 130 : 129);
  if (keyed) return TRUE;
  // The console closes (or the user logs off, or the system shuts down): the system ends the
  // process as soon as this returns. Waiting here lets the updates stop and the program return
  // its own status; the system's time limit for this handler still holds.
  ::Sleep(INFINITE);
  return TRUE;
}

struct InputContext {
  std::shared_ptr<Shared> shared;
  HANDLE input;
};

// The input thread: one call per line until the input ends, breaks or cannot be read.
unsigned __stdcall ReadInput(void* parameter) {
  const std::unique_ptr<InputContext> context(static_cast<InputContext*>(parameter));
  char buffer[4096];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(context->input, buffer, sizeof buffer, &got, nullptr) || got == 0) break;
    const auto lines = std::count(buffer, buffer + got, '\n');
    for (long i = 0; i < lines; ++i) context->shared->Call(&ConsoleHandlers::inputLine);
  }
  context->shared->Call(&ConsoleHandlers::inputEnd);
  return 0;
}

}  // namespace

struct ConsoleWatch::Impl {
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();
  HANDLE reader = nullptr;
};

ConsoleWatch::ConsoleWatch(ConsoleHandlers handlers, bool watchInput)
    : impl_(std::make_unique<Impl>()) {
  impl_->shared->handlers = std::move(handlers);
  {
    std::lock_guard lock(currentMutex);
    current = impl_->shared;
  }
  // Installed once and never removed: after the last watch, interrupts are swallowed while the
  // process ends, as on POSIX.
  static const DWORD installError = ::SetConsoleCtrlHandler(OnControl, TRUE) ? 0 : ::GetLastError();
  if (installError != 0) {
    error_ = "cannot install the console control handler: " + Win32ErrorText(installError);
    return;
  }
  if (!watchInput) return;
  auto context =
      std::make_unique<InputContext>(InputContext{impl_->shared, ::GetStdHandle(STD_INPUT_HANDLE)});
  const std::uintptr_t thread = ::_beginthreadex(nullptr, 0, ReadInput, context.get(), 0, nullptr);
  if (thread == 0) {
    error_ = "cannot start the input thread: " + Win32ErrorText(::GetLastError());
    return;
  }
  context.release();  // the thread owns it now
  impl_->reader = reinterpret_cast<HANDLE>(thread);
}

ConsoleWatch::~ConsoleWatch() {
  {
    std::lock_guard lock(currentMutex);
    if (current == impl_->shared) current.reset();
  }
  {
    // From here on no handler runs or starts.
    std::lock_guard lock(impl_->shared->mutex);
    impl_->shared->active = false;
  }
  if (impl_->reader == nullptr) return;
  // The reader may be blocked in ReadFile: cancelled where the system can, and given a moment to
  // end. Where it cannot (a console read, or between two reads), it stays blocked until the
  // process ends; it can no longer call a handler and touches nothing but its own context.
  if (::WaitForSingleObject(impl_->reader, 0) == WAIT_TIMEOUT &&
      (::CancelSynchronousIo(impl_->reader) || ::GetLastError() == ERROR_NOT_FOUND)) {
    ::WaitForSingleObject(impl_->reader, 200);
  }
  ::CloseHandle(impl_->reader);  // a failure leaves a handle the process's end closes
}

}  // namespace vexor::flash
