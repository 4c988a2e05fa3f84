// The backup file format: what the writer puts down the reader finds again, a writer that does
// not finish leaves nothing, and the checksum does not depend on how the bytes were cut. The
// partial files beneath it: owner-only, recorded while in progress, and those whose writer is
// gone removed.
#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "BackupMedia.h"
#include "PartialFiles.h"
#include "TempFolder.h"

namespace standin {
namespace {

namespace fs = std::filesystem;
using corvan::test::TempFolder;

TEST(ContentHash, SameValueHoweverTheBytesAreCut) {
  std::string bytes;
  for (int i = 0; i < 10007; ++i) {
    bytes.push_back(static_cast<char>((i * 131) ^ (i >> 3)));
  }
  ContentHash whole;
  whole.Update(bytes.data(), bytes.size());
  for (std::size_t step : {1u, 3u, 7u, 8u, 13u, 4096u}) {
    ContentHash sliced;
    for (std::size_t at = 0; at < bytes.size(); at += step) {
      sliced.Update(bytes.data() + at, std::min(step, bytes.size() - at));
    }
    EXPECT_EQ(sliced.Value(), whole.Value()) << "step " << step;
  }
  ContentHash changed;
  bytes[5000] ^= 1;
  changed.Update(bytes.data(), bytes.size());
  EXPECT_NE(changed.Value(), whole.Value());
  ContentHash shorter;
  shorter.Update(bytes.data(), bytes.size() - 1);
  EXPECT_NE(shorter.Value(), whole.Value());
}

BackupSet Set(uint32_t position, const std::u16string& database, uint64_t size) {
  BackupSet set;
  set.position = position;
  set.name = u"name " + database;
  set.database = database;
  set.createdMs = 1765800000000 + position;
  set.files = {{database + u"_data", u"D:\\Data\\" + database + u"_data.mdf", 'D', size},
               {database + u"_Log", u"D:\\Data\\" + database + u"_Log.ldf", 'L', 3}};
  return set;
}

void WriteSet(BackupWriter& writer, const BackupSet& set) {
  writer.BeginSet(set);
  for (const BackupSetFile& f : set.files) {
    writer.Write(std::string(f.size, 'x').data(), f.size);
  }
  writer.EndSet();
}

TEST(BackupMedia, WhatIsWrittenIsReadBackAndAppendsCount) {
  TempFolder dir;
  TempFolder records;
  PartialFiles partials(records.Path());
  const fs::path file = dir.Path() / "media.bak";
  {
    BackupWriter writer(partials.Create(file));
    writer.WriteMediaHeader(1765800000000, {1, 2, 3});
    WriteSet(writer, Set(1, u"Sales", 20000));
    writer.Commit();
  }
  Media media = ReadMedia(file);
  ASSERT_EQ(media.sets.size(), 1u);
  EXPECT_EQ(media.createdMs, 1765800000000);
  EXPECT_EQ(media.id[2], 3);
  const BackupSet& s = media.sets[0];
  EXPECT_EQ(s.database, u"Sales");
  EXPECT_EQ(s.name, u"name Sales");
  ASSERT_EQ(s.files.size(), 2u);
  EXPECT_EQ(s.files[0].physicalName, u"D:\\Data\\Sales_data.mdf");
  EXPECT_EQ(s.files[1].type, 'L');
  EXPECT_EQ(s.contentLength, 20003u);

  // Appending keeps the first set and numbers the new one 2.
  {
    BackupWriter writer(partials.Create(file));
    writer.CopyFrom(file, media.length);
    WriteSet(writer, Set(2, u"\u6570\u636e", 10));
    writer.Commit();
  }
  media = ReadMedia(file);
  ASSERT_EQ(media.sets.size(), 2u);
  EXPECT_EQ(media.sets[1].database, u"\u6570\u636e");
  EXPECT_EQ(media.length, fs::file_size(file));
}

TEST(BackupMedia, AnUnfinishedBackupLeavesNothing) {
  TempFolder dir;
  TempFolder records;
  PartialFiles partials(records.Path());
  const fs::path file = dir.Path() / "x.bak";
  {
    BackupWriter writer(partials.Create(file));
    writer.WriteMediaHeader(1, {});
    writer.BeginSet(Set(1, u"a", 100));
    writer.Write("abc", 3);
  }
  EXPECT_TRUE(fs::is_empty(dir.Path()));
  EXPECT_TRUE(fs::is_empty(records.Path()));
  // An older backup at the same place stays as it was.
  {
    std::ofstream(file) << "old";
    BackupWriter writer(partials.Create(file));
    writer.WriteMediaHeader(1, {});
  }
  std::ifstream in(file);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "old");
}

TEST(BackupMedia, RefusesWhatIsNotAMedia) {
  TempFolder dir;
  TempFolder records;
  PartialFiles partials(records.Path());
  const fs::path file = dir.Path() / "x.bak";
  {
    BackupWriter writer(partials.Create(file));
    writer.WriteMediaHeader(1, {});
    WriteSet(writer, Set(1, u"a", 100));
    writer.Commit();
  }
  const auto size = fs::file_size(file);
  for (uint64_t cut : {size - 1, size - 32, uint64_t{100}, uint64_t{70}, uint64_t{10}}) {
    fs::path copy = dir.Path() / ("cut" + std::to_string(cut));
    fs::copy_file(file, copy);
    fs::resize_file(copy, cut);
    EXPECT_THROW(ReadMedia(copy), MediaError) << cut;
  }
  try {
    ReadMedia(dir.Path() / "none.bak");
    FAIL();
  } catch (const MediaError& e) {
    EXPECT_EQ(e.Errno(), ENOENT);
  }
}

mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Sets the process's umask for a scope.
class Umask {
 public:
  explicit Umask(mode_t mask) : previous_(umask(mask)) {}
  ~Umask() { umask(previous_); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t previous_;
};

TEST(PartialFiles, AreOwnerOnlyWhateverTheUmaskAndReplaceTheirTarget) {
  for (mode_t mask : {mode_t{022}, mode_t{000}}) {
    Umask scoped(mask);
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

// A record that no process holds locked names a file whose writer is gone, whatever became of
// its pid; a record still held is another writer's, at work.
TEST(PartialFiles, RemoveAbandonedTakesOnlyWhatNoLiveWriterHolds) {
  TempFolder dir;
  const fs::path records = dir.Path() / "records";
  PartialFiles partials(records);
  PartialFile live = partials.Create(dir.Path() / "live.bak");

  // What a killed writer leaves: its record, no longer locked, and its partial file; and a
  // record that names a file not of the partial form, which is never deleted.
  auto leave = [&](const std::string& record, const fs::path& file) {
    std::ofstream(file) << "half";
    std::ofstream(records / record) << file.string() << "\n";
  };
  const fs::path abandoned = dir.Path() / ".dead.bak.partial-999999-1";
  leave("999999-1", abandoned);
  const fs::path stranger = dir.Path() / "important.mdf";
  leave("999999-2", stranger);

  const std::vector<fs::path> removed = partials.RemoveAbandoned();
  EXPECT_EQ(removed, std::vector<fs::path>{abandoned});
  EXPECT_FALSE(fs::exists(abandoned));
  EXPECT_TRUE(fs::exists(stranger));
  EXPECT_TRUE(fs::exists(live.Path()));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(records)) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{std::to_string(getpid()) + "-1"});
}

}  // namespace
}  // namespace standin
