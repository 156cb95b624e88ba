// The port watcher on Windows: a change notification on each of the plan's folders, and on the
// registry's SERIALCOMM key for the system's list (where Windows adds and removes the ports it
// finds); one thread waits on them and on its own stop event. A folder or key that cannot be
// watched (SERIALCOMM does not exist while the machine has no port at all) is looked at again
// at every scan, every kScanInterval, and watched once it can be.
#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "PortWatcher.h"
#include "UniqueHandle.h"
#include "Win32ErrorText.h"

namespace vexor::serial {
namespace {

constexpr const char* kSerialComm = "HARDWARE\\DEVICEMAP\\SERIALCOMM";

// The SERIALCOMM key's change notification: its event is set when a value comes, goes or
// changes, and must be asked for again after each time.
class RegistryNotification {
 public:
  RegistryNotification() : event_(::CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}
  ~RegistryNotification() {
    if (key_) ::RegCloseKey(key_);
  }
  RegistryNotification(const RegistryNotification&) = delete;
  RegistryNotification& operator=(const RegistryNotification&) = delete;

  // Opens the key when it is not open yet, and asks for the next change unless that is asked
  // already; false when the key cannot be watched now.
  bool Arm() {
    if (!event_.valid()) return false;
    if (armed_) return true;
    if (!key_ &&
        ::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSerialComm, 0, KEY_NOTIFY, &key_) != ERROR_SUCCESS) {
      key_ = nullptr;
      return false;
    }
    const LSTATUS status = ::RegNotifyChangeKeyValue(
        key_, FALSE, REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET, event_.get(), TRUE);
    if (status == ERROR_SUCCESS) return armed_ = true;
    ::RegCloseKey(key_);  // the key went (no port left): opened again at a later scan
    key_ = nullptr;
    return false;
  }

  HANDLE Event() const { return event_.get(); }
  // The event was set: that notification is spent.
  void Fired() { armed_ = false; }

 private:
  UniqueHandle event_;
  HKEY key_ = nullptr;
  bool armed_ = false;
};

// A folder's change notification (names coming and going), once the folder exists.
struct FolderNotification {
  std::string folder;
  HANDLE handle = INVALID_HANDLE_VALUE;  // FindCloseChangeNotification, not CloseHandle

  ~FolderNotification() { Close(); }
  bool Open() {
    if (handle != INVALID_HANDLE_VALUE) return true;
    // Asked about a folder that does not exist, Wine hands out a handle that never fires.
    const DWORD attributes = ::GetFileAttributesA(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      return false;
    }
    handle = ::FindFirstChangeNotificationA(
        folder.c_str(), FALSE,
        FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_ATTRIBUTES);
    return handle != INVALID_HANDLE_VALUE;
  }
  // After the handle was signalled: the next change, or closed when the folder went.
  void Rearm() {
    if (!::FindNextChangeNotification(handle)) Close();
  }
  void Close() {
    if (handle != INVALID_HANDLE_VALUE) ::FindCloseChangeNotification(handle);
    handle = INVALID_HANDLE_VALUE;
  }
};

}  // namespace

struct PortWatcher::Impl {
  PortWatchPlan plan;
  std::function<void()> onChange;
  UniqueHandle stop;
  std::optional<RegistryNotification> registry;
  std::vector<std::unique_ptr<FolderNotification>> folders;
  std::thread thread;

  // Watches what can be watched; true when something can only be seen by a scan.
  bool Arm() {
    bool scan = plan.scan;
    if (registry && !registry->Arm()) scan = true;
    for (const auto& folder : folders) scan = !folder->Open() || scan;
    return scan;
  }

  // Armed by the constructor: a change right after it returns is seen.
  void Run(bool scan) {
    for (;;) {
      std::vector<HANDLE> handles = {stop.get()};
      if (registry) handles.push_back(registry->Event());
      std::vector<FolderNotification*> open;
      for (const auto& folder : folders) {
        if (folder->handle == INVALID_HANDLE_VALUE) continue;
        handles.push_back(folder->handle);
        open.push_back(folder.get());
      }
      const DWORD result =
          ::WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE,
                                   scan ? static_cast<DWORD>(kScanInterval.count()) : INFINITE);
      if (result == WAIT_OBJECT_0 || result == WAIT_FAILED) return;
      if (registry && result == WAIT_OBJECT_0 + 1) registry->Fired();
      const DWORD folderBase = WAIT_OBJECT_0 + (registry ? 2 : 1);
      if (result >= folderBase && result < folderBase + open.size()) {
        open[result - folderBase]->Rearm();
      }
      scan = Arm();
      onChange();
    }
  }
};

PortWatcher::PortWatcher(PortWatchPlan plan, std::function<void()> onChange)
    : impl_(std::make_unique<Impl>()) {
  impl_->onChange = std::move(onChange);
  if (plan.systemList) impl_->registry.emplace();
  for (const std::string& folder : plan.folders) {
    impl_->folders.push_back(std::make_unique<FolderNotification>());
    impl_->folders.back()->folder = folder;
  }
  impl_->plan = std::move(plan);
  impl_->stop.reset(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
  if (!impl_->stop.valid()) {
    error_ = "cannot make an event: " + Win32ErrorText(::GetLastError());
    return;
  }
  const bool scan = impl_->Arm();
  impl_->thread = std::thread([impl = impl_.get(), scan] { impl->Run(scan); });
}

// Change notifications tell that a folder changed, not which names: a device swapped on the
// same name shows as another device instance (the station compares them).
std::vector<std::string> PortWatcher::TakeNamesComeAndGone() {
  return {};
}

PortWatcher::~PortWatcher() {
  if (!impl_->thread.joinable()) return;
  ::SetEvent(impl_->stop.get());
  impl_->thread.join();
}

}  // namespace vexor::serial
