#include "FileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace standin {
namespace {

namespace fs = std::filesystem;

constexpr mode_t kOwnerOnlyFolder = 0700;

std::system_error Errno(const fs::path& path) {
  return std::system_error(errno, std::generic_category(), path.string());
}

// Creates one folder whose parent exists; false when something of that name was there.
bool MakeFolder(const fs::path& path) {
  if (mkdir(path.c_str(), kOwnerOnlyFolder) != 0) {
    struct stat st {};
    if (errno == EEXIST && stat(path.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        throw Errno(path);
      }
      return false;
    }
    throw Errno(path);
  }
  return true;
}

}  // namespace

void CreateOwnerOnlyFolders(const fs::path& folder) {
  fs::path prefix;
  for (const fs::path& part : folder) {
    prefix /= part;
    if (part.empty() || !MakeFolder(prefix)) {
      continue;
    }
    // mkdir's mode passes through the umask. The folder is opened without following a link, so
    // a name swapped since the mkdir is not what gets the mode.
    const int fd = open(prefix.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || fchmod(fd, kOwnerOnlyFolder) != 0) {
      const std::system_error error = Errno(prefix);
      if (fd >= 0) {
        close(fd);
      }
      throw error;
    }
    close(fd);
  }
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      if (n == 0) {
        errno = EIO;
      }
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void SyncFolder(const fs::path& folder) {
  const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

}  // namespace standin
