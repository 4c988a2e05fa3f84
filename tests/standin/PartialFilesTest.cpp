// Partial files: owner-only whatever the umask, renamed over their target when complete,
// recorded while in progress, and those whose writer is gone removed.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "PartialFiles.h"
#include "ScopedUmask.h"
#include "TempFolder.h"

namespace standin {
namespace {

namespace fs = std::filesystem;
using corvan::test::ScopedUmask;
using corvan::test::TempFolder;

mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(PartialFiles, AreOwnerOnlyWhateverTheUmaskAndReplaceTheirTarget) {
  for (mode_t mask : {mode_t{022}, mode_t{000}}) {
    ScopedUmask scoped(mask);
    TempFolder dir;
    PartialFiles partials(dir.Path() / "records");
    EXPECT_EQ(ModeOf(dir.Path() / "records"), 0700u);
    const fs::path target = dir.Path() / "x.mdf";
    std::ofstream(target) << "old";
    PartialFile file = partials.Create(target);
    EXPECT_EQ(ModeOf(file.Path()), 0600u) << "umask " << mask;
    EXPECT_EQ(file.Path().parent_path(), dir.Path());
    EXPECT_EQ(file.Path().filename().string().rfind(
                  ".x.mdf.partial-" + std::to_string(getpid()) + "-", 0),
              0u);
    file.Write("new", 3);
    file.Commit();
    EXPECT_EQ(ModeOf(target), 0600u);
    std::ifstream in(target);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "new");
    EXPECT_TRUE(fs::is_empty(dir.Path() / "records"));
  }
}

// A pid that is surely not running: a child's that has been waited for.
pid_t DeadPid() {
  const pid_t child = fork();
  if (child == 0) {
    _exit(0);
  }
  waitpid(child, nullptr, 0);
  return child;
}

// A record that no process holds locked names a file whose writer is gone, whatever became of
// its pid; a record still held is another writer's, at work.
TEST(PartialFiles, RemoveAbandonedTakesOnlyWhatNoLiveWriterHolds) {
  TempFolder dir;
  const fs::path records = dir.Path() / "records";
  PartialFiles partials(records);

  // Another server at work on the same folder: it holds its record until told to stop.
  int ready[2], stop[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(stop), 0);
  const pid_t writer = fork();
  if (writer == 0) {
    PartialFile file = PartialFiles(records).Create(dir.Path() / "live.bak");
    char c = 'x';
    [[maybe_unused]] ssize_t n = write(ready[1], &c, 1);
    n = read(stop[0], &c, 1);
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  const std::string live = std::to_string(writer) + "-1";
  const fs::path livePartial = dir.Path() / (".live.bak.partial-" + live);

  // What a killed writer leaves: its record, no longer locked, and its partial file; and a
  // record that names a file not of the partial form, which is never deleted.
  auto leave = [&](const std::string& record, const fs::path& file) {
    std::ofstream(file) << "half";
    std::ofstream(records / record) << file.string() << "\n";
  };
  const std::string dead = std::to_string(DeadPid());
  const fs::path abandoned = dir.Path() / (".dead.bak.partial-" + dead + "-1");
  leave(dead + "-1", abandoned);
  const fs::path stranger = dir.Path() / "important.mdf";
  leave(dead + "-2", stranger);
  // Records still being made: a dead writer's goes, and so does one with this process's own pid
  // (a predecessor's); a live writer's stays, lock or no lock.
  std::ofstream(records / (dead + "-3.new")) << "";
  std::ofstream(records / (std::to_string(getpid()) + "-3.new")) << "";
  const std::string making = std::to_string(writer) + "-2.new";
  std::ofstream(records / making) << "";

  const std::vector<fs::path> removed = partials.RemoveAbandoned();
  EXPECT_EQ(removed, std::vector<fs::path>{abandoned});
  EXPECT_FALSE(fs::exists(abandoned));
  EXPECT_TRUE(fs::exists(stranger));
  EXPECT_TRUE(fs::exists(livePartial));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(records)) {
    left.push_back(entry.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{live, making}));

  ASSERT_EQ(write(stop[1], &c, 1), 1);
  waitpid(writer, nullptr, 0);
  for (int fd : {ready[0], ready[1], stop[0], stop[1]}) {
    close(fd);
  }
  // Its writer gone without a word, the record is abandoned now.
  EXPECT_EQ(partials.RemoveAbandoned(), std::vector<fs::path>{livePartial});
  EXPECT_FALSE(fs::exists(livePartial));
}
}  // namespace
}  // namespace standin
