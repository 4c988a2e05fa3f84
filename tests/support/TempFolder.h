// Test fixture: a fresh folder "<prefix>-XXXXXX" under the system's temporary folder ($TMPDIR,
// else /tmp) unless another is given, removed with everything in it when the object goes. Tests
// running in parallel each get their own.
//
// Ownership: owns the folder. Not copyable.
// Failure: the constructor throws std::runtime_error when the folder cannot be created.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvan::test {

class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix = "corvan",
                      const std::filesystem::path& under = std::filesystem::temp_directory_path()) {
    std::string pattern = (under / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("cannot create a temporary folder under " + under.string());
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    // Give back write rights a test took away, so the folder can go.
    for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
      if (entry.is_directory(ignored))
        chmod(entry.path().c_str(), 0700);
    }
    chmod(path_.c_str(), 0700);
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // The full path of name inside the folder, as 8-bit text.
  std::string File(const std::string& name) const { return (path_ / name).string(); }

  // Names of what the folder holds, sorted: lets a test see that no temporary file was left.
  std::string Listing() const { return ListingOf(path_); }
  static std::string ListingOf(const std::filesystem::path& folder) {
    std::vector<std::string> all;
    for (auto& entry : std::filesystem::directory_iterator(folder))
      all.push_back(entry.path().filename().string());
    std::sort(all.begin(), all.end());
    std::string names;
    for (auto& n : all)
      names += n + " ";
    return names;
  }

 private:
  std::filesystem::path path_;
};

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out)
    throw std::runtime_error("cannot write " + path);
}

inline unsigned FileMode(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The fixture folder (tests/data), as CTest hands it to every test.
inline std::string TestDataFile(const std::string& relative) {
  const char* root = std::getenv("CORVAN_TEST_DATA");
  if (root == nullptr)
    throw std::runtime_error("CORVAN_TEST_DATA is not set");
  return std::string(root) + "/" + relative;
}

}  // namespace corvan::test
