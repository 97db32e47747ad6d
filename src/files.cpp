#include "files.hpp"

#include <fcntl.h>
#include <fmt/core.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

#include "errors.hpp"
#include "mardo/error.hpp"

namespace tarnwick_py {

std::string os_error_text(int err) { return tarnwick_mardo::IoError::os_text(err); }

std::optional<std::vector<std::uint8_t>> read_file(const std::string& path) {
  auto fail = [&](int err) -> std::optional<std::vector<std::uint8_t>> {
    raise(os_error(fmt::format("{}: {}", path, os_error_text(err))));
    return std::nullopt;
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(errno);
  // Read straight into storage of the file's size: growing by doubling held
  // the old copy beside the new one and left the heap the freed steps as holes.
  std::vector<std::uint8_t> data;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    data.resize(static_cast<std::size_t>(st.st_size));
  std::size_t have = 0;
  std::uint8_t buf[1 << 16];  // past the size found (a pipe, a file that grew)
  for (;;) {
    const bool full = have == data.size();
    const ssize_t n =
        full ? ::read(fd, buf, sizeof buf) : ::read(fd, data.data() + have, data.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return fail(err);
    }
    if (n == 0) break;
    if (full) data.insert(data.end(), buf, buf + n);
    have += static_cast<std::size_t>(n);
  }
  data.resize(have);
  ::close(fd);
  return data;
}

namespace {

// The file a write to `path` lands in: a symbolic link is followed, so that
// the rename replaces its target and not the link.
std::string write_target(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      std::string out(real);
      std::free(real);
      return out;
    }
  }
  return path;
}

// A fresh name beside `target`: its folder, a dot, its name and a random suffix.
std::string temporary_name(const std::string& target, std::uint64_t salt) {
  const std::size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  return fmt::format("{}.{}.{:016x}.tmp", dir, name, salt);
}

}  // namespace

std::optional<std::string> write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error_text(errno);
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

bool write_file_atomic(const std::string& path,
                       const std::function<std::optional<std::string>(int fd)>& fill) {
  auto fail = [](std::string text) {
    raise(os_error(std::move(text)));
    return false;
  };
  // A path cut short at a null byte would name another file.
  if (path.empty() || path.find('\0') != std::string::npos)
    return fail(os_error_text(path.empty() ? ENOENT : EINVAL));
  const std::string target = write_target(path);
  std::random_device entropy;
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 64 && fd < 0; ++attempt) {
    temp = temporary_name(target, (std::uint64_t{entropy()} << 32) | entropy());
    // The mode is filtered by the umask as for any new file.
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return fail(os_error_text(errno));
  }
  if (fd < 0) return fail(os_error_text(EEXIST));
  struct stat old {};
  if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ::fchmod(fd, old.st_mode & 07777);
  std::optional<std::string> error = fill(fd);
  if (::close(fd) < 0 && !error) error = os_error_text(errno);
  if (!error && ::rename(temp.c_str(), target.c_str()) < 0) error = os_error_text(errno);
  if (error) {
    ::unlink(temp.c_str());
    return fail(std::move(*error));
  }
  return true;
}

bool write_file(const std::string& path, std::span<const std::uint8_t> bytes) {
  return write_file_atomic(path, [&](int fd) { return write_all(fd, bytes); });
}

}  // namespace tarnwick_py
