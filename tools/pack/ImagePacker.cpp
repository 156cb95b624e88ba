#include "ImagePacker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace vexor::pack {
namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& path, int error) {
  throw std::runtime_error(what + " '" + path + "': " + std::strerror(error));
}

// Closes the descriptor however the read ends.
struct FileDescriptor {
  int fd;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// Plain reads rather than a stream: a stream opens a folder without complaint and then fails
// with an exception that names no file.
std::vector<char> ReadWhole(const std::string& path) {
  FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) Fail("cannot read", path, errno);
  std::vector<char> bytes;
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(file.fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail("cannot read", path, errno);
    if (n == 0) return bytes;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
}

void AppendInt32(std::vector<char>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

// Writes all bytes to a temporary file beside `path`, then renames it into place, so a failure
// leaves nothing half-written.
void WriteAtomically(const std::string& path, const std::vector<char>& bytes, mode_t mode) {
  std::string temp = path + ".tmp-XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) Fail("cannot write", path, errno);
  auto failWith = [&](int error) {
    ::close(fd);
    ::unlink(temp.c_str());
    Fail("cannot write", path, error);
  };
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failWith(errno);
    done += static_cast<std::size_t>(n);
  }
  if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) failWith(errno);
  if (::close(fd) != 0) {
    int error = errno;
    ::unlink(temp.c_str());
    Fail("cannot write", path, error);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int error = errno;
    ::unlink(temp.c_str());
    Fail("cannot write", path, error);
  }
}

mode_t OutputMode(const std::optional<std::string>& basePath) {
  if (basePath) {
    struct stat info {};
    if (::stat(basePath->c_str(), &info) != 0) Fail("cannot read", *basePath, errno);
    return info.st_mode & 07777;
  }
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

std::string DescriptionProblem(const std::string& description) {
  if (description.find_first_of("\r\n") != std::string::npos) {
    return "the description must be one line: it holds a CR or LF";
  }
  return {};
}

void Pack(const PackRequest& request) {
  if (std::string problem = DescriptionProblem(request.description); !problem.empty()) {
    throw std::runtime_error(problem);
  }
  std::vector<char> out;
  if (request.basePath) out = ReadWhole(*request.basePath);
  std::vector<char> payload = ReadWhole(request.payloadPath);
  std::size_t total = payload.size() + request.description.size() + 8;
  if (total > static_cast<std::size_t>(INT32_MAX)) {
    throw std::runtime_error("payload '" + request.payloadPath + "' is too large for an image");
  }
  out.insert(out.end(), payload.begin(), payload.end());
  out.insert(out.end(), request.description.begin(), request.description.end());
  AppendInt32(out, static_cast<std::uint32_t>(request.description.size()));
  AppendInt32(out, static_cast<std::uint32_t>(total));
  WriteAtomically(request.outputPath, out, OutputMode(request.basePath));
}

}  // namespace vexor::pack
