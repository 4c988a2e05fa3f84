// Files that replace their target only when complete: each is written under a temporary name
// beside the target (".<name>.partial-<pid>-<n>") and renamed over it at the end, so a target is
// either as it was or complete.
//
// So that no partial file outlives a killed server, each one in progress is recorded in the data
// folder's "partial" folder: a record "<pid>-<n>" that names the partial file and that the
// writing process holds locked (flock) while it lives. The kernel drops the lock when the process
// dies however it dies, so a record whose lock can be taken names a file nobody is writing any
// more, whatever process has since been given that pid. RemoveAbandoned deletes those files at
// start.
//
// Every file the server creates is owner-only (0600), and every folder (0700), whatever the umask:
// database contents are no business of other accounts.
//
// Thread: a PartialFiles may be used from any thread; a PartialFile belongs to one thread.
// Failure: Create, Commit and the constructor throw std::system_error with the errno of the
// failing call; the destructors never throw.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

namespace standin {

constexpr mode_t kOwnerOnly = 0600;

// One partial file, open for writing. Unless committed, the destructor removes the file and its
// record.
class PartialFile {
 public:
  PartialFile(PartialFile&& other) noexcept;
  PartialFile& operator=(PartialFile&&) = delete;
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;
  ~PartialFile();

  const std::filesystem::path& Path() const { return path_; }
  // Appends `size` bytes; throws std::system_error.
  void Write(const char* data, std::size_t size);
  // Flushes the content to disk, renames the file over its target (flushing the folder too) and
  // drops the record.
  void Commit();

 private:
  friend class PartialFiles;
  PartialFile(std::filesystem::path path, std::filesystem::path target,
              std::filesystem::path record, int recordFd);
  void DropRecord();

  std::filesystem::path path_;
  std::filesystem::path target_;
  std::filesystem::path record_;
  int fd_ = -1;
  int recordFd_ = -1;
};

class PartialFiles {
 public:
  // Records go in `folder`; it and its parents are created owner-only when missing.
  explicit PartialFiles(std::filesystem::path folder);

  // Deletes the partial files of every record no live process holds, and those records; returns
  // the files it deleted. Only names of the partial form are ever deleted. Called at start,
  // before this process creates any partial file.
  std::vector<std::filesystem::path> RemoveAbandoned();

  // Records, then creates (owner-only, refusing an existing file) a partial file for `target`.
  // The target's cached pages are dropped (its content stays): they are freed now, while the new
  // file needs pages, rather than at the rename. In a virtual machine, pages the system has left
  // unused for a while can cost the host's work on first touch, which made a restore over an
  // existing database run at about 0.4 of a plain copy's pace.
  PartialFile Create(const std::filesystem::path& target);

 private:
  std::filesystem::path folder_;
  std::atomic<unsigned> counter_{0};
};

}  // namespace standin
