// What the flasher needs from the console it runs in: standard output made ready for its text,
// the operator's wish to stop, and the lines of standard input in test mode. The system calls
// sit in posix/PosixConsole.cpp and win32/Win32Console.cpp; this header names no OS header.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace vexor::flash {

// Standard output and error made ready for the flasher's text for as long as the object lives:
// UTF-8 and bare LF line ends, the same bytes on every system (on Windows: binary mode, and the
// console's output code page set to UTF-8 and put back afterwards). Construct it before anything
// is printed.
class ConsoleOutput {
 public:
  ConsoleOutput();
  ~ConsoleOutput();
  ConsoleOutput(const ConsoleOutput&) = delete;
  ConsoleOutput& operator=(const ConsoleOutput&) = delete;

  // Whether standard output shows a line redrawn in place ("\r" then "ESC [K"): a terminal that
  // handles it (POSIX: a tty whose TERM is not "dumb"; Windows: a console that accepted virtual
  // terminal processing). Pipes and files never do.
  bool RedrawsInPlace() const { return redraws_; }

  // Standard output's width in columns now (it follows a resized window); 0 when it is no
  // terminal or the system does not say. Thread-safe.
  static int Columns();

 private:
  struct Saved;  // what the console had before, to put back
  std::unique_ptr<Saved> saved_;
  bool redraws_ = false;
};

struct ConsoleHandlers {
  // The program is asked to stop, with the status that says why (ExitCodes.h): Ctrl-C
  // (SIGINT; on Windows also Ctrl-Break) 130, SIGTERM 143, SIGHUP or the console closed 129.
  // May come more than once.
  std::function<void(int status)> interrupt;
  // A line of standard input has come (its text does not matter).
  std::function<void()> inputLine;
  // Standard input has ended or cannot be read; comes once, and no line after it.
  std::function<void()> inputEnd;
};

// Watches the console while it lives: from the constructor on, an interrupt no longer ends the
// program but calls handlers.interrupt; standard input is read (on a thread of the watch's) only
// when watchInput. The handlers are called on the watch's threads (or the system's), one at a
// time, never after the destructor has returned; they must be quick and must not destroy the
// watch. Construct it before the program starts its other threads: on POSIX they inherit the
// blocked signals. Interrupts stay swallowed after the destructor until the process ends (it is
// about to).
class ConsoleWatch {
 public:
  ConsoleWatch(ConsoleHandlers handlers, bool watchInput);
  ~ConsoleWatch();
  ConsoleWatch(const ConsoleWatch&) = delete;
  ConsoleWatch& operator=(const ConsoleWatch&) = delete;

  // Empty when the watch runs; otherwise what could not be set up, with the system's reason.
  const std::string& Error() const { return error_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string error_;
};

}  // namespace vexor::flash
