#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "FileWrite.h"
#include "Win32ErrorText.h"
#include "Win32Utf16.h"

namespace vexor {
namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& path, DWORD error) {
  throw std::runtime_error(what + " '" + path + "': " + Win32ErrorText(error));
}

// A pipe, a device or a console where a file to append to was asked for.
[[noreturn]] void FailNotRegular(const std::string& path) {
  throw std::runtime_error("cannot append to '" + path + "': not a regular file");
}

// Closes the handle however the work ends.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return handle_; }
  // False, with the system's error, when closing failed.
  bool Close() {
    if (!Valid()) return true;
    const BOOL closed = ::CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    return closed != 0;
  }

 private:
  HANDLE handle_;
};

// A fresh file beside path, opened for writing; its name in *temp.
HANDLE CreateTemporaryBeside(const std::string& path, std::string* temp) {
  static LONG counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    *temp = path + ".tmp-" + std::to_string(::GetCurrentProcessId()) + "-" +
            std::to_string(::InterlockedIncrement(&counter));
    const HANDLE file = ::CreateFileW(Utf16FromUtf8(*temp).c_str(), GENERIC_WRITE, 0, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS) return file;
  }
  return INVALID_HANDLE_VALUE;
}

// Only a new file or a disk file is replaced: moving over a folder, a link or a device would
// put a plain file in the place of something else.
void CheckReplaceable(const std::string& path) {
  const std::wstring name = Utf16FromUtf8(path);
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return;
  }
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    throw std::runtime_error("cannot write '" + path + "': not a regular file (a folder)");
  }
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    throw std::runtime_error("cannot write '" + path + "': not a regular file (a link)");
  }
  // A device name (NUL, COM1) opens as something other than a disk file.
  Handle existing(::CreateFileW(name.c_str(), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (existing.Valid() && ::GetFileType(existing.Get()) != FILE_TYPE_DISK) {
    throw std::runtime_error("cannot write '" + path + "': not a regular file (a device)");
  }
}

}  // namespace

std::vector<char> ReadWholeFile(const std::string& path) {
  // Shared with every other reader and writer: the file is read once and let go.
  Handle file(::CreateFileW(Utf16FromUtf8(path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) Fail("cannot read", path, ::GetLastError());
  std::vector<char> bytes;
  char chunk[65536];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file.Get(), chunk, sizeof chunk, &got, nullptr)) {
      Fail("cannot read", path, ::GetLastError());
    }
    if (got == 0) return bytes;
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
}

void WriteFileAtomically(const std::string& path, std::span<const char> bytes,
                         const std::optional<std::string>& /*modeOf: no file modes here*/) {
  CheckReplaceable(path);
  std::string temp;
  Handle file(CreateTemporaryBeside(path, &temp));
  if (!file.Valid()) Fail("cannot write", path, ::GetLastError());
  auto failWith = [&](DWORD error) {
    file.Close();
    // Should even that fail, the name says what the file is.
    ::DeleteFileW(Utf16FromUtf8(temp).c_str());
    Fail("cannot write", path, error);
  };
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file.Get(), bytes.data() + done, chunk, &written, nullptr)) {
      failWith(::GetLastError());
    }
    if (written == 0) failWith(ERROR_WRITE_FAULT);
    done += written;
  }
  if (!::FlushFileBuffers(file.Get())) failWith(::GetLastError());
  if (!file.Close()) failWith(::GetLastError());
  // One step, written through: path holds the old file or the new one, never a part.
  if (!::MoveFileExW(Utf16FromUtf8(temp).c_str(), Utf16FromUtf8(path).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    failWith(::GetLastError());
  }
}

namespace {

// The file at path opened to append to, made when missing, or a throw when it is no disk file:
// a pipe or a device would block the writer or swallow the record. Write access (not only
// append) so that a failed append can be cut back.
HANDLE OpenToAppend(const std::string& path) {
  const HANDLE file = ::CreateFileW(Utf16FromUtf8(path).c_str(), FILE_APPEND_DATA | FILE_WRITE_DATA,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) Fail("cannot append to", path, ::GetLastError());
  if (::GetFileType(file) != FILE_TYPE_DISK) {
    ::CloseHandle(file);
    FailNotRegular(path);
  }
  return file;
}

// A new file's security that gives it to the user running the program alone: one entry for that
// user in its access list, and nothing inherited from the folder (which may let others read).
class OwnerOnlySecurity {
 public:
  explicit OwnerOnlySecurity(const std::string& path) {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
      Fail("cannot write", path, ::GetLastError());
    }
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    user_.resize(size);
    const bool read = ::GetTokenInformation(token, TokenUser, user_.data(), size, &size);
    const DWORD error = ::GetLastError();
    ::CloseHandle(token);
    if (!read) Fail("cannot write", path, error);
    const PSID user = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
    acl_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(user));
    auto* acl = reinterpret_cast<PACL>(acl_.data());
    if (!::InitializeAcl(acl, static_cast<DWORD>(acl_.size()), ACL_REVISION) ||
        !::AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, user) ||
        !::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !::SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) ||
        !::SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
      Fail("cannot write", path, ::GetLastError());
    }
    attributes_ = {sizeof attributes_, &descriptor_, FALSE};
  }
  OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
  OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;

  SECURITY_ATTRIBUTES* Attributes() { return &attributes_; }

 private:
  std::vector<std::byte> user_;  // TOKEN_USER and the SID it points into
  std::vector<std::byte> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
};

}  // namespace

void WriteNewFile(const std::string& path, std::string_view bytes, bool ownerOnly) {
  std::optional<OwnerOnlySecurity> security;
  if (ownerOnly) security.emplace(path);
  Handle file(::CreateFileW(Utf16FromUtf8(path).c_str(), GENERIC_WRITE, 0,
                            security ? security->Attributes() : nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) Fail("cannot write", path, ::GetLastError());
  auto failWith = [&](DWORD error) {
    file.Close();
    ::DeleteFileW(Utf16FromUtf8(path).c_str());
    Fail("cannot write", path, error);
  };
  DWORD written = 0;
  if (!::WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
    failWith(::GetLastError());
  }
  if (written != bytes.size()) failWith(ERROR_WRITE_FAULT);
  if (!::FlushFileBuffers(file.Get())) failWith(::GetLastError());
  if (!file.Close()) failWith(::GetLastError());
}

void CheckAppendable(const std::string& path) {
  Handle file(OpenToAppend(path));
  if (!file.Close()) Fail("cannot append to", path, ::GetLastError());
}

void AppendDurably(const std::string& path, std::string_view bytes) {
  Handle file(OpenToAppend(path));
  // Other writers (another flasher on the same report) wait while this one appends at the end
  // it saw, and cuts the file back to it when the append fails.
  OVERLAPPED whole{};
  if (!::LockFileEx(file.Get(), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
    Fail("cannot append to", path, ::GetLastError());
  }
  LARGE_INTEGER before{};
  if (!::GetFileSizeEx(file.Get(), &before) ||
      !::SetFilePointerEx(file.Get(), before, nullptr, FILE_BEGIN)) {
    Fail("cannot append to", path, ::GetLastError());
  }
  // A record is appended whole or not at all: a full disk must not leave the start of one
  // that the next record would be glued to.
  auto failWith = [&](DWORD error) {
    if (::SetFilePointerEx(file.Get(), before, nullptr, FILE_BEGIN) && ::SetEndOfFile(file.Get())) {
      ::FlushFileBuffers(file.Get());
    }
    Fail("cannot append to", path, error);
  };
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file.Get(), bytes.data() + done, chunk, &written, nullptr)) {
      failWith(::GetLastError());
    }
    if (written == 0) failWith(ERROR_WRITE_FAULT);
    done += written;
  }
  if (!::FlushFileBuffers(file.Get())) failWith(::GetLastError());
  // Closing the handle lets the lock go.
  if (!file.Close()) Fail("cannot append to", path, ::GetLastError());
}

}  // namespace vexor
