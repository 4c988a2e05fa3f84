// The hive reader on files as the registry editor and hand edits leave them.
#include <gtest/gtest.h>

#include "RegFile.h"

namespace {

// A later section whose name differs only in case merges into the first. A repeated value replaces
// the earlier one in its place, taking the later spelling and data. "=-" removes a value, and an
// entry with no closing quote is dropped, which leaves 4 values. dword:FFFFFFFF gives four 0xFF
// bytes, and hex(1) loses its ending 00. Keys() lists each section once, as first spelled,
// including the "-" one.
TEST(RegFileTest, ReadsAsAnImportWould) {
  RegFile hive(
      "REGEDIT4\n"
      "; a comment\n"
      "[HKEY_LOCAL_MACHINE\\A]\n"
      "\"Twice\"=\"first\"\n"
      "\"Gone\"=\"x\"\n"
      "\"Wrapped\"=hex:01,02,\\\n"
      "  03,\\\n"
      "  04\n"
      "\"Damaged\"=\"no end\n"
      "\"Number\"=dword:FFFFFFFF\n"
      "\"Sz\"=hex(1):41,42,00\n"
      "[HKEY_LOCAL_MACHINE\\a]\n"
      "\"twice\"=\"second\"\n"
      "\"Gone\"=-\n"
      "[-HKEY_LOCAL_MACHINE\\Deleted]\n"
      "[HKEY_LOCAL_MACHINE\\B\\C]\n");
  std::vector<RegValue> values = hive.Values("HKEY_LOCAL_MACHINE\\A");
  ASSERT_EQ(values.size(), 4u);
  EXPECT_EQ(values[0].name, "twice");
  EXPECT_EQ(values[0].data, "second");
  EXPECT_EQ(values[1].name, "Wrapped");
  EXPECT_EQ(values[1].type, REG_BINARY);
  EXPECT_EQ(values[1].data, "\x01\x02\x03\x04");
  EXPECT_EQ(values[2].data, "\xFF\xFF\xFF\xFF");
  EXPECT_EQ(values[3].type, REG_SZ);
  EXPECT_EQ(values[3].data, "AB");
  // B appears only as the parent of B\C, yet it counts as existing.
  EXPECT_TRUE(hive.KeyExists("HKEY_LOCAL_MACHINE\\B")) << "a key exists above a section";
  EXPECT_FALSE(hive.KeyExists("HKEY_LOCAL_MACHINE\\Deleted"));
  EXPECT_FALSE(hive.KeyExists("HKEY_LOCAL_MACHINE\\A\\Twice"));
  EXPECT_EQ(hive.Keys(),
            (std::vector<AnsiString>{"HKEY_LOCAL_MACHINE\\A", "-HKEY_LOCAL_MACHINE\\Deleted",
                                     "HKEY_LOCAL_MACHINE\\B\\C"}));
}

// The text has no final line break, and its Blob entry continues onto a second line.
TEST(RegFileTest, SetStringChangesTheEntryThatCountsAndNothingElse) {
  const std::string text =
      "REGEDIT4\n"
      "[HKEY_LOCAL_MACHINE\\A]\n"
      "\"Blob\"=hex:01,\\\n"
      "  02\n"
      "[HKEY_LOCAL_MACHINE\\A]\n"
      "\"x\"=\"1\"";
  RegFile hive(text);
  hive.SetString("HKEY_LOCAL_MACHINE\\a", "BLOB", "text");
  hive.SetString("HKEY_LOCAL_MACHINE\\A", "New", "n");
  // Blob, found through other letter case in key and name, is rewritten in place as one line, with
  // its first spelling kept. New goes after the last section of that key, and a CRLF ends the old
  // last line.
  EXPECT_EQ(hive.Text(),
            "REGEDIT4\n"
            "[HKEY_LOCAL_MACHINE\\A]\n"
            "\"Blob\"=\"text\"\n"
            "[HKEY_LOCAL_MACHINE\\A]\n"
            "\"x\"=\"1\"\r\n"
            "\"New\"=\"n\"\r\n");
}

// Continuation lines as damaged files leave them: a trail byte 0x5C at the end of a line is no
// "\", a section line is never swallowed, and a value added after a dangling "\" stays its own.
TEST(RegFileTest, ContinuationsNeverSwallowWhatFollows) {
  RegFile hive(
      "REGEDIT4\r\n"
      "[HKEY_LOCAL_MACHINE\\A]\r\n"
      "\"Gbk\"=\"\xB0\x5C\"\r\n"
      "\"Dangling\"=hex:01,\\\r\n"
      "[HKEY_LOCAL_MACHINE\\B]\r\n"
      "\"Odd\"=hex(0):zz,\\\r\n"
      "\"Next\"=\"n\"");
  EXPECT_EQ(hive.Value("HKEY_LOCAL_MACHINE\\A", "Gbk")->data, "\xB0\x5C");
  // The section line ends the continuation, so Dangling keeps only its first byte.
  EXPECT_EQ(hive.Value("HKEY_LOCAL_MACHINE\\A", "Dangling")->data, "\x01");
  // The bad hex line ends in a backslash and takes Next with it, so Next is no value of B.
  EXPECT_FALSE(hive.Value("HKEY_LOCAL_MACHINE\\B", "Next")) << "continues the damaged entry";
  hive.SetString("HKEY_LOCAL_MACHINE\\A", "Added", "a");
  hive.SetString("HKEY_LOCAL_MACHINE\\B", "Added", "b");
  EXPECT_EQ(hive.Value("HKEY_LOCAL_MACHINE\\A", "Added")->data, "a");
  EXPECT_EQ(hive.Value("HKEY_LOCAL_MACHINE\\B", "Added")->data, "b");
  // Gbk, Dangling and Added.
  EXPECT_EQ(hive.Values("HKEY_LOCAL_MACHINE\\A").size(), 3u);
}

}  // namespace
