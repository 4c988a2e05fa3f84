// Owner-only folders at the edges of a path: a file in the way, a link to a folder, a trailing
// slash.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "FileIo.h"
#include "ScopedUmask.h"
#include "TempFolder.h"

namespace standin {
namespace {

namespace fs = std::filesystem;
using corvan::test::FileMode;
using corvan::test::ScopedUmask;
using corvan::test::TempFolder;

// mkdir's EEXIST alone would pass a file off as the folder.
TEST(OwnerOnlyFolders, AFileOfThatNameIsRefusedAsNotAFolder) {
  TempFolder dir;
  std::ofstream(dir.Path() / "file") << "x";
  try {
    CreateOwnerOnlyFolders(dir.Path() / "file");
    ADD_FAILURE() << "no error";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), ENOTDIR);
  }
  EXPECT_TRUE(fs::is_regular_file(dir.Path() / "file"));
}

// The link's folder is one that was there: it keeps its mode; what is made below it is 0700.
TEST(OwnerOnlyFolders, ThroughALinkAndWithATrailingSlash) {
  ScopedUmask scoped(000);
  TempFolder dir;
  ASSERT_EQ(mkdir((dir.Path() / "real").c_str(), 0755), 0);
  fs::create_directory_symlink(dir.Path() / "real", dir.Path() / "link");
  CreateOwnerOnlyFolders(dir.File("link/new/deeper/"));
  EXPECT_EQ(FileMode(dir.File("real")), 0755u);
  EXPECT_EQ(FileMode(dir.File("real/new")), 0700u);
  EXPECT_EQ(FileMode(dir.File("real/new/deeper")), 0700u);
  // Again, over folders that are all there now: nothing changes.
  ASSERT_EQ(chmod(dir.File("real/new").c_str(), 0750), 0);
  CreateOwnerOnlyFolders(dir.Path() / "link" / "new" / "deeper");
  EXPECT_EQ(FileMode(dir.File("real/new")), 0750u);
}

}  // namespace
}  // namespace standin
