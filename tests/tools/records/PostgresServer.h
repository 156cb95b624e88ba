// A PostgreSQL server of the test's own: made with initdb in a temporary folder, listening on a
// Unix socket there only, stopped and removed at the end. The server refuses to run as root, so
// under root (CI) it runs as the unprivileged user nobody.
#pragma once

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "TestFiles.h"

namespace vexor::testing {

class PostgresServer {
 public:
  PostgresServer() {
    if (::geteuid() == 0) {
      const passwd* nobody = ::getpwnam("nobody");
      if (!nobody) {
        error_ = "no user nobody to run the server as";
        return;
      }
      if (::chown(dir_.Root().c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
        error_ = "cannot hand the server's folder to nobody";
        return;
      }
      asUser_ = {"/usr/sbin/runuser", "-u", "nobody", "--"};
    }
    if (!Run({std::string(VEXOR_PG_BINDIR) + "/initdb", "-D", Data(), "-U", "vexor", "-A", "trust",
              "-E", "UTF8", "--locale=C", "--no-sync"})) {
      return;
    }
    // No TCP at all: the socket in the folder is the only way in. fsync off: a test's data
    // need not survive a power cut.
    if (!Run({std::string(VEXOR_PG_BINDIR) + "/pg_ctl", "-D", Data(), "-l", dir_.Path("server.log"),
              "-o", "-k " + Socket() + " -c listen_addresses= -F", "-w", "-t", "120", "start"})) {
      return;
    }
    running_ = true;
  }

  ~PostgresServer() {
    if (running_) {
      Run({std::string(VEXOR_PG_BINDIR) + "/pg_ctl", "-D", Data(), "-m", "fast", "-w", "stop"});
    }
  }

  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  bool Running() const { return running_; }
  const std::string& Error() const { return error_; }

  // The address of a database on this server (made by the caller, or "postgres").
  std::string Url(const std::string& database) const {
    return "postgresql:///" + database + "?host=" + Socket() + "&user=vexor";
  }

 private:
  std::string Data() const { return dir_.Path("data"); }
  std::string Socket() const { return dir_.Root().string(); }

  bool Run(std::vector<std::string> argv) {
    argv.insert(argv.begin(), asUser_.begin(), asUser_.end());
    ChildProcess child(argv);
    if (child.Wait(std::chrono::seconds(180)) == 0) return true;
    error_ = argv[asUser_.size()] + " failed:\n" + child.Out() + child.Err();
    return false;
  }

  TempDir dir_;
  std::vector<std::string> asUser_;
  bool running_ = false;
  std::string error_;
};

}  // namespace vexor::testing
