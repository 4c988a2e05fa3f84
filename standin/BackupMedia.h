// The stand-in's backup file format (described in README.md): a media header, then backup sets,
// each a set header (name, database, creation time, the files with logical name, physical name,
// type and size), the files' bytes, and a trailer with the content length and a checksum.
//
// A backup is written to a partial file beside the target and renamed over it only once the
// set's trailer is on disk, so an aborted backup never leaves a file that looks complete.
//
// Thread: objects belong to one thread. Failure: ReadMedia throws MediaError; the writer throws
// std::system_error with the errno of the failing call.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "PartialFiles.h"

namespace standin {

struct BackupSetFile {
  std::u16string logicalName;
  std::u16string physicalName;
  char type = 'D';
  uint64_t size = 0;
};

struct BackupSet {
  uint32_t position = 1;
  std::u16string name;
  std::u16string database;
  int64_t createdMs = 0;
  int64_t expiresMs = 0;  // 0: never expires
  std::vector<BackupSetFile> files;
  // Filled by ReadMedia: where the content starts, how long it is, and its checksum.
  uint64_t contentOffset = 0;
  uint64_t contentLength = 0;
  uint64_t checksum = 0;
};

struct Media {
  int64_t createdMs = 0;
  std::array<uint8_t, 16> id{};
  std::vector<BackupSet> sets;
  uint64_t length = 0;  // bytes of the media header and every complete set
};

class MediaError : public std::runtime_error {
 public:
  // errnum != 0: the file could not be opened or read; 0: it is not a well-formed backup.
  MediaError(int errnum, const std::string& what) : std::runtime_error(what), errnum_(errnum) {}
  int Errno() const { return errnum_; }

 private:
  int errnum_;
};

// Owns a file descriptor (closed by the destructor); -1 holds nothing.
class FileHandle {
 public:
  explicit FileHandle(int fd) : fd_(fd) {}
  ~FileHandle();
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

// Reads the structure of a backup file (not the content).
Media ReadMedia(const std::filesystem::path& path);

// Checksum of a set's content: fast enough that it never limits a copy.
class ContentHash {
 public:
  void Update(const char* data, std::size_t size);
  uint64_t Value() const;

 private:
  void Mix(uint64_t word);
  uint64_t lanes_[4] = {0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull,
                        0x27D4EB2F165667C5ull};
  unsigned lane_ = 0;
  char carry_[8] = {};
  std::size_t carried_ = 0;
  uint64_t total_ = 0;
};

class BackupWriter {
 public:
  // Writes into `file`; the destructor removes it unless Commit succeeded.
  explicit BackupWriter(PartialFile file) : file_(std::move(file)) {}
  BackupWriter(const BackupWriter&) = delete;
  BackupWriter& operator=(const BackupWriter&) = delete;

  // A fresh media header.
  void WriteMediaHeader(int64_t createdMs, const std::array<uint8_t, 16>& id);
  // The first `bytes` bytes of the existing media (its header, or its header and sets).
  void CopyFrom(const std::filesystem::path& existing, uint64_t bytes);
  void BeginSet(const BackupSet& set);
  void Write(const char* data, std::size_t size);
  void EndSet();
  // Flushes to disk and renames the file over the target.
  void Commit();

 private:
  void Put(const std::string& bytes);

  PartialFile file_;
  ContentHash hash_;
  uint64_t contentLength_ = 0;
  uint32_t setPosition_ = 0;
  bool inSet_ = false;
};

constexpr std::size_t kMediaHeaderSize = 64;

}  // namespace standin
