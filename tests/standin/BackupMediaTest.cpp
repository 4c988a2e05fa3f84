// The backup file format: what the writer puts down the reader finds again, a writer that does
// not finish leaves nothing, and the checksum does not depend on how the bytes were cut.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "BackupMedia.h"
#include "TempFolder.h"

namespace standin {
namespace {

namespace fs = std::filesystem;
using corvan::test::TempFolder;

TEST(ContentHash, SameValueHoweverTheBytesAreCut) {
  std::string bytes;
  // The length 10007 is not a multiple of any step below, so every slicing ends with a shorter
  // last piece.
  for (int i = 0; i < 10007; ++i) {
    bytes.push_back(static_cast<char>((i * 131) ^ (i >> 3)));
  }
  ContentHash whole;
  whole.Update(bytes.data(), bytes.size());
  // Steps of 1 and 4096 cover byte-at-a-time updates and updates far larger than the others.
  for (std::size_t step : {1u, 3u, 7u, 8u, 13u, 4096u}) {
    ContentHash sliced;
    for (std::size_t at = 0; at < bytes.size(); at += step) {
      sliced.Update(bytes.data() + at, std::min(step, bytes.size() - at));
    }
    EXPECT_EQ(sliced.Value(), whole.Value()) << "step " << step;
  }
  ContentHash changed;
  // Flipping one bit in the middle must change the value.
  bytes[5000] ^= 1;
  changed.Update(bytes.data(), bytes.size());
  EXPECT_NE(changed.Value(), whole.Value());
  ContentHash shorter;
  // Dropping the last byte must also change the value, so the length counts and not only the bytes
  // seen.
  shorter.Update(bytes.data(), bytes.size() - 1);
  EXPECT_NE(shorter.Value(), whole.Value());
}

// Builds a set with a data file of `size` bytes and a log file of 3 bytes; createdMs is offset by
// the position so each set differs.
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

// BeginSet, then each file's content in the order of set.files, then EndSet; the bytes written
// must add up to the sizes the set declares.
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
    // The writer works on a partial file recorded under `records`; only Commit puts it at `file`.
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
  // 20000 data bytes plus the 3 log bytes.
  EXPECT_EQ(s.contentLength, 20003u);

  // Appending keeps the first set and numbers the new one 2.
  {
    BackupWriter writer(partials.Create(file));
    // Copies the first media.length bytes of the existing media into the new partial file, so the
    // old set is kept and the new one follows it.
    writer.CopyFrom(file, media.length);
    WriteSet(writer, Set(2, u"\u6570\u636e", 10));
    writer.Commit();
  }
  media = ReadMedia(file);
  ASSERT_EQ(media.sets.size(), 2u);
  EXPECT_EQ(media.sets[1].database, u"\u6570\u636e");
  // The recorded length covers the whole file, with nothing trailing after the last set.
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
  // Both the partial file and its record are removed, not only the target.
  EXPECT_TRUE(fs::is_empty(dir.Path()));
  EXPECT_TRUE(fs::is_empty(records.Path()));
  // An older backup at the same place stays as it was.
  {
    // Even a writer that started over an existing file must leave it untouched when it is not
    // committed.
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
  // Cuts fall in the last byte, near the end, and at fixed early offsets, so a media shortened
  // anywhere is refused.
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
    // A missing file raises MediaError as well, carrying the system error number.
    EXPECT_EQ(e.Errno(), ENOENT);
  }
}

}  // namespace
}  // namespace standin
