// File-system steps the catalogue and the partial files share: owner-only folders, writes that
// finish, folders flushed after a rename.
#pragma once

#include <cstddef>
#include <filesystem>

namespace standin {

// Creates `folder` and its missing parents. Each folder created here is owner-only (0700)
// whatever the umask; folders already there keep their mode. Throws std::system_error.
void CreateOwnerOnlyFolders(const std::filesystem::path& folder);

// Writes all `size` bytes, going on after a short write; false with errno set when a write fails.
bool WriteAll(int fd, const char* data, std::size_t size);

// Flushes a folder's entries (after a rename or a create in it), so that the name survives a
// crash; an empty path is the current folder. Best effort: a folder that cannot be opened is
// left alone.
void SyncFolder(const std::filesystem::path& folder);

}  // namespace standin
