// What the stand-in leaves on disk: every file and folder it makes is owner-only whatever the
// umask, and a server killed in the middle of a backup or restore leaves no partial file once it is
// started again, with the files it was replacing as they were.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "ScopedUmask.h"
#include "StandinProcess.h"
#include "TdsTestClient.h"

namespace corvan::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void Write(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string ModeText(mode_t mode) {
  std::ostringstream text;
  text << std::oct << (mode & 07777);
  return text.str();
}

// Every file (0600) or folder (0700) under the folders that is not owner-only, "path mode" each.
std::vector<std::string> NotOwnerOnly(const std::vector<fs::path>& folders) {
  std::vector<std::string> wrong;
  for (const fs::path& folder : folders) {
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      struct stat st {};
      if (stat(entry.path().c_str(), &st) != 0) {
        continue;
      }
      const mode_t ownerOnly = S_ISDIR(st.st_mode) ? 0700 : 0600;
      if ((S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) && (st.st_mode & 07777) != ownerOnly) {
        wrong.push_back(entry.path().string() + " " + ModeText(st.st_mode));
      }
    }
  }
  return wrong;
}

// Partial files and their records under the folders.
std::vector<std::string> Partials(const std::vector<fs::path>& folders) {
  std::vector<std::string> found;
  for (const fs::path& folder : folders) {
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (name.find(".partial-") != std::string::npos ||
          entry.path().parent_path().filename() == "partial") {
        found.push_back(entry.path().string());
      }
    }
  }
  return found;
}

std::unique_ptr<TdsTestClient> Connect(const StandinProcess& server) {
  auto client = std::make_unique<TdsTestClient>(server.Port());
  EXPECT_TRUE(TdsTestClient::LoggedIn(client->Login(server.User(), server.Password())));
  return client;
}

bool Succeeded(const std::vector<TdsEvent>& events) {
  for (const TdsEvent& e : events) {
    if (e.kind == TdsEvent::kError) {
      ADD_FAILURE() << e.number << " " << Utf8(e.text);
      return false;
    }
  }
  return true;
}

// A progress message at every percent: the first comes while nearly all the copy is ahead.
std::string BackupSql(const fs::path& file) {
  return "BACKUP DATABASE [demo] TO DISK = N'" + file.string() + "' WITH FORMAT, STATS = 1";
}

std::string RestoreSql(const fs::path& file, const fs::path& folder) {
  return "RESTORE DATABASE [demo] FROM DISK = N'" + file.string() +
         "' WITH REPLACE, MOVE 'demo_data' TO N'" + (folder / "demo_data.mdf").string() +
         "', MOVE 'demo_Log' TO N'" + (folder / "demo_Log.ldf").string() + "', STATS = 1";
}

TEST(DataFolder, EveryFileAndFolderIsOwnerOnlyWhateverTheUmask) {
  for (mode_t mask : {mode_t{022}, mode_t{000}}) {
    SCOPED_TRACE("umask " + ModeText(mask));
    ScopedUmask scoped(mask);
    TempFolder data("corvan-standin-data");
    TempFolder work;
    StandinOptions options;
    options.seedDemo = true;
    options.dataDir = data.Path();
    StandinProcess server(options);
    auto client = Connect(server);
    const fs::path bak = work.Path() / "demo.bak";
    EXPECT_TRUE(Succeeded(client->Run(Utf16(BackupSql(bak)))));
    EXPECT_TRUE(Succeeded(client->Run(u"CREATE DATABASE other")));
    EXPECT_TRUE(Succeeded(client->Run(Utf16(RestoreSql(bak, work.Path())))));
    EXPECT_TRUE(Succeeded(client->Run(u"BACKUP DATABASE other TO DISK = 'other.bak'")));
    EXPECT_TRUE(fs::exists(data.Path() / "backup" / "other.bak"));
    EXPECT_TRUE(fs::exists(work.Path() / "demo_data.mdf"));
    EXPECT_EQ(NotOwnerOnly({data.Path(), work.Path()}), std::vector<std::string>{});
  }
}

// The folders the server makes for its data folder (the folder itself, missing parents,
// "backup", "partial") are owner-only whatever the umask; folders that were there keep their mode.
TEST(DataFolder, FoldersItMakesAreOwnerOnlyAndOthersKeepTheirMode) {
  struct Case {
    const char* what;
    std::vector<fs::path> existing;  // made 0755 before the server starts, parents first
    fs::path data;
    std::vector<std::pair<fs::path, std::string>> modes;
  };
  const Case cases[] = {
      {"a new data folder below a missing chain of parents",
       {"kept"},
       "kept/new/chain/data",
       {{"kept", "755"},
        {"kept/new", "700"},
        {"kept/new/chain", "700"},
        {"kept/new/chain/data", "700"},
        {"kept/new/chain/data/backup", "700"},
        {"kept/new/chain/data/partial", "700"}}},
      {"an existing data folder with its backup and partial folders",
       {"data", "data/backup", "data/partial"},
       "data",
       {{"data", "755"}, {"data/backup", "755"}, {"data/partial", "755"}}},
  };
  for (mode_t mask : {mode_t{022}, mode_t{000}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", umask " + ModeText(mask));
      ScopedUmask scoped(mask);
      TempFolder root("corvan-standin-folders");
      for (const fs::path& folder : c.existing) {
        ASSERT_EQ(mkdir((root.Path() / folder).c_str(), 0755), 0) << folder;
        ASSERT_EQ(chmod((root.Path() / folder).c_str(), 0755), 0) << folder;
      }
      StandinOptions options;
      options.dataDir = root.Path() / c.data;
      StandinProcess server(options);
      for (const auto& [folder, mode] : c.modes) {
        struct stat st {};
        ASSERT_EQ(stat((root.Path() / folder).c_str(), &st), 0) << folder;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << folder;
        EXPECT_EQ(ModeText(st.st_mode), mode) << folder;
      }
    }
  }
}

// A named pipe given as the backup device is never waited on: a restore finds no media in it, a
// backup (which reads what it replaces first) replaces it.
TEST(DataFolder, ANamedPipeAsTheDeviceIsNotWaitedOn) {
  TempFolder work;
  StandinOptions options;
  options.seedDemo = true;
  StandinProcess server(options);
  const fs::path pipe = work.Path() / "pipe.bak";
  auto client = Connect(server);
  auto run = [&](const std::string& sql) {
    client->SendBatch(Utf16(sql));
    return client->ReadReply(10s);
  };
  for (const char* with : {"FORMAT", "INIT"}) {
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const auto restore = run("RESTORE VERIFYONLY FROM DISK = N'" + pipe.string() + "'");
    EXPECT_NE(FindMessage(restore, 3241), nullptr) << with;
    EXPECT_TRUE(
        Succeeded(run("BACKUP DATABASE [demo] TO DISK = N'" + pipe.string() + "' WITH " + with)));
    EXPECT_TRUE(fs::is_regular_file(pipe)) << with;
    fs::remove(pipe);
  }
}

// The server is slowed so that the statement is surely midway when it is killed: the first
// progress message comes after half a second, the rest of the 8 MB copy would take a minute.
struct KillCase {
  const char* name;
  bool restore;
};

class KilledMidway : public testing::TestWithParam<KillCase> {};

TEST_P(KilledMidway, LeavesNoPartialFileAfterARestartAndTheTargetsAsTheyWere) {
  ScopedUmask scoped(000);
  TempFolder data("corvan-standin-data");
  TempFolder work;
  const fs::path bak = work.Path() / "demo.bak";
  StandinOptions options;
  options.seedDemo = true;
  options.dataDir = data.Path();
  if (GetParam().restore) {
    StandinProcess fast(options);
    EXPECT_TRUE(Succeeded(Connect(fast)->Run(Utf16(BackupSql(bak)))));
  }
  // What the statement would replace: an older backup, or files where the restore puts its own.
  std::vector<fs::path> targets = {bak};
  if (GetParam().restore) {
    targets = {work.Path() / "demo_data.mdf", work.Path() / "demo_Log.ldf"};
  }
  std::vector<std::string> before;
  for (const fs::path& target : targets) {
    Write(target, "what was there before: " + target.filename().string());
    before.push_back(Read(target));
  }

  options.throttleBytesPerSecond = 128 << 10;
  {
    StandinProcess slow(options);
    auto client = Connect(slow);
    client->SendBatch(Utf16(GetParam().restore ? RestoreSql(bak, work.Path()) : BackupSql(bak)));
    const auto events = client->ReadUntilMessage(3211, 30s);
    ASSERT_FALSE(events.empty());
    ASSERT_EQ(events.back().number, 3211);
    const std::vector<std::string> midway = Partials({data.Path(), work.Path()});
    // One partial file (a backup's, or the restore's data file) and its record.
    ASSERT_EQ(midway.size(), 2u) << ::testing::PrintToString(midway);
    for (const std::string& path : midway) {
      struct stat st {};
      EXPECT_EQ(stat(path.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0600u) << path;
    }
    ASSERT_EQ(kill(slow.Pid(), SIGKILL), 0);
    slow.Stop();
    EXPECT_EQ(Partials({data.Path(), work.Path()}), midway);
  }

  options.throttleBytesPerSecond = 0;
  StandinProcess again(options);
  EXPECT_EQ(Partials({data.Path(), work.Path()}), std::vector<std::string>{});
  EXPECT_NE(again.Log().find("left unfinished by a stopped server"), std::string::npos)
      << again.Log();
  for (std::size_t i = 0; i < targets.size(); ++i) {
    EXPECT_EQ(Read(targets[i]), before[i]) << targets[i];
  }
  // The demo database is still the one in the data folder.
  const auto rows = Rows(Connect(again)->Run(u"SELECT name, filename FROM sysdatabases"));
  EXPECT_EQ(rows.back(), "demo|demo_data.mdf");
}

INSTANTIATE_TEST_SUITE_P(Statements, KilledMidway,
                         testing::Values(KillCase{"Backup", false}, KillCase{"Restore", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvan::test
