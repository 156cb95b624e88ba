// The port watcher on Linux: inotify on the plan's folders (and on /dev for the system's list,
// where the kernel makes and removes the nodes of the ports it finds), one thread waiting on it
// and on its own wake-up descriptor. A folder that does not exist yet is watched through the
// nearest one that does; where inotify cannot serve, a scan every kScanInterval.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "PortWatcher.h"
#include "UniqueFd.h"

namespace vexor::serial {
namespace {

// Names coming, going or being renamed; attributes, because a new node may only become
// usable when the device manager has given it its group and mode; the folder itself going.
// A name removed or made: another device, even when the new name leads where the old one did.
constexpr std::uint32_t kNameMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                     IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

std::string ParentOf(const std::string& folder) {
  const auto separator = folder.find_last_of('/');
  if (separator == std::string::npos) return ".";
  return separator == 0 ? "/" : folder.substr(0, separator);
}

std::string PathIn(const std::string& folder, const char* name) {
  return folder == "/" ? folder + name : folder + "/" + name;
}

}  // namespace

struct PortWatcher::Impl {
  PortWatchPlan plan;
  std::function<void()> onChange;
  UniqueFd inotify;
  UniqueFd wake;                        // written by the destructor: the thread ends
  std::map<int, std::string> direct;    // watch descriptor -> a plan folder watched itself
  std::map<int, std::string> standIns;  // -> an ancestor watched until a folder appears
  bool broken = false;                  // inotify failed beyond a missing folder: scan
  // The events are read by the watcher's thread and by its owner's (TakeNamesComeAndGone);
  // the watches and the names read go under this.
  std::mutex mutex;
  std::vector<std::string> namesComeAndGone;
  std::thread thread;

  bool Scans() const { return plan.scan || broken || !inotify.valid(); }

  // Watches every plan folder that is not watched yet, and through its nearest existing
  // ancestor the ones that do not exist; lets go of stand-ins no longer needed.
  void Arm() {
    // A folder made between its own failed watch and its stand-in's watch brings no event:
    // it is looked at again until every missing folder is missing still.
    for (int round = 0; round < 8 && ArmOnce(); ++round) {
    }
  }

  // True when a folder watched through a stand-in exists after all.
  bool ArmOnce() {
    if (!inotify.valid()) return false;
    std::set<std::string> watched;
    for (const auto& [wd, folder] : direct) watched.insert(folder);
    std::set<std::string> wanted;
    std::vector<std::string> missing;
    for (const std::string& folder : plan.folders) {
      if (watched.contains(folder)) continue;
      if (const int wd = ::inotify_add_watch(inotify.get(), folder.c_str(), kWatchMask); wd >= 0) {
        direct[wd] = folder;
        continue;
      }
      if (errno != ENOENT && errno != ENOTDIR) {
        broken = true;  // the watch limit, or a folder this user may not read
        continue;
      }
      wanted.insert(ExistingAncestor(folder));
      missing.push_back(folder);
    }
    ReplaceStandIns(wanted);
    return std::any_of(missing.begin(), missing.end(), [](const std::string& folder) {
      return ::access(folder.c_str(), F_OK) == 0;
    });
  }

  std::string ExistingAncestor(std::string folder) {
    do {
      folder = ParentOf(folder);
    } while (folder != "/" && folder != "." && ::access(folder.c_str(), F_OK) != 0);
    return folder;
  }

  void ReplaceStandIns(const std::set<std::string>& wanted) {
    for (auto it = standIns.begin(); it != standIns.end();) {
      // inotify gives one descriptor per folder: one that is also watched directly stays.
      if (!wanted.contains(it->second) && !direct.contains(it->first)) {
        ::inotify_rm_watch(inotify.get(), it->first);
      }
      it = wanted.contains(it->second) ? std::next(it) : standIns.erase(it);
    }
    for (const std::string& folder : wanted) {
      bool have = false;
      for (const auto& [wd, name] : standIns) have = have || name == folder;
      if (have) continue;
      if (const int wd = ::inotify_add_watch(inotify.get(), folder.c_str(), kWatchMask); wd >= 0) {
        standIns[wd] = folder;
      } else {
        broken = true;
      }
    }
  }

  // Reads every event that has come; a folder gone (IN_IGNORED) is watched anew by Arm.
  void Drain() {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(inotify.get(), buffer, sizeof buffer);
      if (got <= 0) return;  // EAGAIN: all read
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->mask & IN_IGNORED) {
          direct.erase(event->wd);
          standIns.erase(event->wd);
        }
        const auto folder = direct.find(event->wd);
        if ((event->mask & kNameMask) && event->len > 0 && folder != direct.end()) {
          namesComeAndGone.push_back(PathIn(folder->second, event->name));
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

  void Run() {
    for (;;) {
      pollfd fds[2] = {{wake.get(), POLLIN, 0}, {inotify.get(), POLLIN, 0}};
      const int timeout = Scans() ? static_cast<int>(kScanInterval.count()) : -1;
      const int ready = ::poll(fds, 2, timeout);
      if (ready < 0 && errno != EINTR) return;  // cannot wait: nothing more is told
      if (fds[0].revents != 0) return;
      if (ready < 0) continue;
      {
        const std::lock_guard lock(mutex);
        if (fds[1].revents != 0) Drain();
        Arm();
      }
      onChange();
    }
  }
};

PortWatcher::PortWatcher(PortWatchPlan plan, std::function<void()> onChange)
    : impl_(std::make_unique<Impl>()) {
  if (plan.systemList) plan.folders.push_back("/dev");
  impl_->plan = std::move(plan);
  impl_->onChange = std::move(onChange);
  impl_->inotify.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  impl_->wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!impl_->wake.valid()) {
    error_ = std::string("cannot make an eventfd: ") + std::strerror(errno);
    return;
  }
  impl_->Arm();
  impl_->thread = std::thread([impl = impl_.get()] { impl->Run(); });
}

std::vector<std::string> PortWatcher::TakeNamesComeAndGone() {
  const std::lock_guard lock(impl_->mutex);
  if (impl_->inotify.valid()) {
    impl_->Drain();
    impl_->Arm();
  }
  return std::exchange(impl_->namesComeAndGone, {});
}

PortWatcher::~PortWatcher() {
  if (!impl_->thread.joinable()) return;
  const std::uint64_t one = 1;
  // Cannot fail with a counter this far from its limit; the join would then wait forever.
  if (::write(impl_->wake.get(), &one, sizeof one) != sizeof one) std::abort();
  impl_->thread.join();
}

}  // namespace vexor::serial
