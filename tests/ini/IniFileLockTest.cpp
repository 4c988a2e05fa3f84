// The settings file written by several processes at once: a lock held by another program is
// waited for a bounded time, then the write fails and changes nothing; writers racing for one
// file lose none of each other's keys, and a reader never meets half a file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "IniFiles.h"
#include "LockHoldingChild.h"
#include "TempFolder.h"

namespace {

using corvan::test::LockHoldingChild;
using corvan::test::ReadBytes;
using corvan::test::TempFolder;
using corvan::test::WriteBytes;
using Clock = std::chrono::steady_clock;

// Room for a loaded machine on top of the bound itself.
constexpr auto kSlack = std::chrono::seconds(5);

TEST(IniFileLockTest, HeldLockFailsTheWriteWithinTheBoundAndLetGoInTimeLetsItThrough) {
  TempFolder folder;
  const std::string path = folder.File("SetData.ini");
  const std::string before = "[SetData]\r\nServer=old\r\n";
  WriteBytes(path, before);
  TIniFile ini(path);
  {
    LockHoldingChild holder(folder.Path().string());
    const Clock::time_point start = Clock::now();
    try {
      ini.WriteString("SetData", "Server", "new");
      ADD_FAILURE() << "the write went through a held lock";
    } catch (const EIniFileException& e) {
      EXPECT_EQ(e.Message(), "Unable to write to " + path);
    }
    const Clock::duration took = Clock::now() - start;
    EXPECT_GE(took, kIniFileLockWait - std::chrono::milliseconds(100)) << "it did not wait";
    EXPECT_LT(took, kIniFileLockWait + kSlack);
    EXPECT_EQ(ReadBytes(path), before);
  }

  LockHoldingChild holder(folder.Path().string(), kIniFileLockWait / 3);
  ini.WriteString("SetData", "Server", "new");
  EXPECT_EQ(ReadBytes(path), "[SetData]\r\nServer=new\r\n");
  EXPECT_EQ(folder.Listing(), "SetData.ini ") << "something was left beside the file";
}

// Checks every whole file a reader can meet while the writers run: the section, then lines
// "<writer>_<n>=<n>", each ending in CR LF; and no key once seen goes missing later.
class SnapshotChecker {
 public:
  void Check(const std::string& text) {
    ++snapshots_;
    if (text.empty())
      return;  // not made yet
    std::set<std::string> keys;
    const std::string header = "[Keys]\r\n";
    if (text.compare(0, header.size(), header) != 0) {
      ADD_FAILURE() << "a file without its section:\n" << text;
      return;
    }
    for (size_t at = header.size(); at < text.size();) {
      const size_t end = text.find("\r\n", at);
      const size_t equals = text.find('=', at);
      const size_t underscore = text.find('_', at);
      if (end == std::string::npos || equals > end || underscore > equals) {
        ADD_FAILURE() << "half a line at " << at << ":\n" << text;
        return;
      }
      const std::string key = text.substr(at, equals - at);
      if (text.substr(equals + 1, end - equals - 1) != key.substr(underscore - at + 1))
        ADD_FAILURE() << "a wrong value for " << key;
      keys.insert(key);
      at = end + 2;
    }
    for (const std::string& key : seen_) {
      if (keys.count(key) == 0)
        ADD_FAILURE() << key << " was lost after snapshot " << snapshots_;
    }
    seen_ = std::move(keys);
  }
  const std::set<std::string>& Seen() const { return seen_; }

 private:
  std::set<std::string> seen_;
  int snapshots_ = 0;
};

// Two processes add keys of their own to one file, one key per write and starting together, while
// the test reads the file all along; in every round each key is kept and nothing else is left in
// the folder. Without the lock about half of the keys were lost here.
TEST(IniFileLockTest, TwoProcessesWritingAtOnceLoseNoKeyAndLeaveNoHalfFile) {
  constexpr int kRounds = 3;
  constexpr int kKeysEach = 60;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TempFolder folder;
    const std::string path = folder.File("SetData.ini");
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> writers;
    for (const char* name : {"a", "b"}) {
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        close(go[1]);
        char start = 0;
        bool ok = read(go[0], &start, 1) == 0;  // the test closes its end to start both at once
        try {
          TIniFile ini(path);
          for (int i = 0; ok && i < kKeysEach; ++i)
            ini.WriteString("Keys", std::string(name) + "_" + std::to_string(i), std::to_string(i));
        } catch (...) {
          ok = false;
        }
        _exit(ok ? 0 : 1);
      }
      writers.push_back(child);
    }
    close(go[0]);
    close(go[1]);

    SnapshotChecker checker;
    size_t running = writers.size();
    while (running > 0) {
      checker.Check(ReadBytes(path));
      for (pid_t& writer : writers) {
        int status = 0;
        if (writer > 0 && waitpid(writer, &status, WNOHANG) == writer) {
          EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed";
          writer = -1;
          --running;
        }
      }
    }
    checker.Check(ReadBytes(path));
    EXPECT_EQ(checker.Seen().size(), 2u * kKeysEach);
    EXPECT_EQ(folder.Listing(), "SetData.ini ");
    if (HasFailure())
      return;
  }
}

}  // namespace
