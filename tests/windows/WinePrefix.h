// The Wine prefix the Windows programs run in during these tests (VEXOR_WINE_PREFIX, private to
// the test run: CTest empties it before the first test and removes it after the last), and the
// COM ports it offers.
//
// Wine builds its port list (HKLM\HARDWARE\DEVICEMAP\SERIALCOMM) when its server starts, from
// the values of HKLM\Software\Wine\Ports (name COM7, data a Unix device path). A port therefore
// points at a fixed path, and each test's device makes that path a link to its own
// pseudo-terminal; only a test that wants other ports rewrites the key and restarts the server.
//
// Every Windows program a test starts shares the prefix's server and service processes. Those
// must not hold the test's pipes (the program's output would never end), so the server is
// started here, persistent, and the services by a first program whose output goes to a file.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "TestFiles.h"

extern char** environ;

namespace vexor::windows_test {

using Ports = std::vector<std::pair<std::string, std::string>>;  // COM name, Unix path

inline const std::string kWineRun = VEXOR_WINE_RUN;
inline const std::string kWineServer = VEXOR_WINESERVER;
inline const std::string kPrefix = VEXOR_WINE_PREFIX;

// What every Windows program and Wine tool started by a test gets in its environment.
inline std::map<std::string, std::string> WineEnvironment() {
  return {{"WINEPREFIX", kPrefix}, {"WINEDEBUG", "-all"}};
}

// A Unix path as a Windows program names it: Wine's drive Z: is the Unix root.
inline std::string WindowsPath(const std::string& unixPath) {
  std::string path = "Z:" + unixPath;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

// Runs a program with no pipe to the test: input from /dev/null, output into `outputFile` (or
// /dev/null), errors to /dev/null. Returns the exit status; -1 when it could not start, was
// ended by a signal, or had to be killed after `limit`.
inline int RunQuietly(std::vector<std::string> argv, const std::string& outputFile = "",
                      std::chrono::seconds limit = std::chrono::seconds(120)) {
  std::vector<std::string> environment;
  const auto extra = WineEnvironment();
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (!extra.contains(text.substr(0, text.find('=')))) environment.push_back(text);
  }
  for (const auto& [name, value] : extra) environment.push_back(name + "=" + value);
  std::vector<char*> args, envp;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO,
                                   outputFile.empty() ? "/dev/null" : outputFile.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    ADD_FAILURE() << "cannot start " << argv[0];
    return -1;
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0) return -1;
    if (std::chrono::steady_clock::now() >= deadline) {
      ADD_FAILURE() << argv[0] << " " << (argv.size() > 1 ? argv[1] : "") << " did not end within "
                    << limit.count() << " s; killed";
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// A Wine tool (reg, wineboot...) run through tools/wine-run; its standard output.
inline std::string RunWineTool(const std::vector<std::string>& args, int* status = nullptr) {
  vexor::testing::TempDir io;
  std::vector<std::string> argv = {kWineRun};
  argv.insert(argv.end(), args.begin(), args.end());
  const int rc = RunQuietly(argv, io.Path("out"));
  if (status) *status = rc;
  return vexor::testing::Text(vexor::testing::ReadFile(io.Path("out")));
}

// The "NAME  REG_SZ  DATA" lines of `reg query KEY`, in the registry's enumeration order.
inline std::vector<std::pair<std::string, std::string>> RegistryValues(const std::string& key) {
  std::vector<std::pair<std::string, std::string>> values;
  std::istringstream lines(RunWineTool({"reg", "query", key}));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t type = line.find("    REG_SZ    ");
    if (type == std::string::npos) continue;
    const std::size_t name = line.find_first_not_of(' ');
    values.emplace_back(line.substr(name, type - name), line.substr(type + 14));
  }
  return values;
}

inline const char* const kPortsKey = "HKLM\\Software\\Wine\\Ports";
inline const char* const kSerialCommKey = "HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM";

// Starts the prefix's server for this test program, persistent, with its services; makes the
// prefix first when there is none yet.
inline void StartServer() {
  if (!std::filesystem::exists(kPrefix + "/system.reg")) {
    ASSERT_EQ(RunQuietly({kWineRun, "wineboot"}), 0) << "cannot make the Wine prefix " << kPrefix;
  }
  // A server left by someone else would end 3 s after its last program, and the next one would
  // be started by a program under test, holding its pipes.
  RunQuietly({kWineServer, "-k"});
  RunQuietly({kWineServer, "-w"});
  ASSERT_EQ(RunQuietly({kWineServer, "-p"}), 0) << "cannot start the Wine server";
  RunWineTool({"reg", "query", kPortsKey});  // brings up the services, away from any pipe
}

inline void StopServer() {
  RunQuietly({kWineServer, "-k"});
  RunQuietly({kWineServer, "-w"});
}

// Makes `ports` the prefix's COM ports (registered in this order) unless they already are;
// Wine's port list is rebuilt by a fresh server. Wine keeps a key's values by name, whatever
// the order they were written in.
inline void OfferPorts(Ports ports) {
  std::sort(ports.begin(), ports.end());
  if (RegistryValues(kPortsKey) == ports) return;
  RunWineTool({"reg", "delete", kPortsKey, "/f"});
  for (const auto& [name, path] : ports) {
    int status = 0;
    RunWineTool({"reg", "add", kPortsKey, "/v", name, "/d", path, "/f"}, &status);
    ASSERT_EQ(status, 0) << "cannot offer " << path << " as " << name;
  }
  StopServer();
  StartServer();
  ASSERT_EQ(RegistryValues(kPortsKey), ports);
}

// Wine's port list as a Windows program enumerates it: the port names in the registry's order.
inline std::vector<std::string> SerialCommNames() {
  std::vector<std::string> names;
  for (const auto& [device, name] : RegistryValues(kSerialCommKey)) names.push_back(name);
  return names;
}

}  // namespace vexor::windows_test
