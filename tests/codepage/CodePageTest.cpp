// The GBK code page: the program's own texts, bytes that are not GBK kept through a round trip,
// characters GBK lacks, and the UTF-8 side.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "CodePage.h"

namespace {

struct ProgramText {
  const char* utf8;
  std::string gbk;
};

// Texts the program shows, with their GBK bytes as a Simplified-Chinese workstation holds them.
const ProgramText kProgramTexts[] = {
    {"提示信息", "\xCC\xE1\xCA\xBE\xD0\xC5\xCF\xA2"},
    {"错误信息", "\xB4\xED\xCE\xF3\xD0\xC5\xCF\xA2"},
    {"警告信息", "\xBE\xAF\xB8\xE6\xD0\xC5\xCF\xA2"},
    {"数据库备份成功！", "\xCA\xFD\xBE\xDD\xBF\xE2\xB1\xB8\xB7\xDD\xB3\xC9\xB9\xA6\xA3\xA1"},
    {"数据库恢复成功！", "\xCA\xFD\xBE\xDD\xBF\xE2\xBB\xD6\xB8\xB4\xB3\xC9\xB9\xA6\xA3\xA1"},
    {"D:\\备份\\20240101_财务.bak", "D:\\\xB1\xB8\xB7\xDD\\20240101_\xB2\xC6\xCE\xF1.bak"},
    {"€", "\x80"},  // code page 936's single-byte euro sign
};

TEST(CodePageTest, ProgramTextsConvertBothWays) {
  for (const ProgramText& t : kProgramTexts) {
    EXPECT_EQ(Utf8ToAnsi(t.utf8), t.gbk) << t.utf8;
    EXPECT_EQ(AnsiToUtf8(t.gbk), t.utf8) << t.utf8;
    WideString wide = Utf8ToWide(t.utf8);
    EXPECT_EQ(AnsiToWide(t.gbk), wide) << t.utf8;
    EXPECT_EQ(WideToAnsi(wide), t.gbk) << t.utf8;
    EXPECT_EQ(WideToUtf8(wide), t.utf8) << t.utf8;
  }
  EXPECT_EQ(AnsiToWide("\xCA\xFD\xBE\xDD\xBF\xE2\xBB\xD6\xB8\xB4\xB3\xC9\xB9\xA6\xA3\xA1"),
            u"数据库恢复成功！");
}

struct InvalidCase {
  std::string bytes;
  WideString wide;  // invalid bytes b as U+DC00+b
};

TEST(CodePageTest, InvalidBytesAreKeptThroughARoundTrip) {
  const InvalidCase cases[] = {
      {"\xFF", u"\xDCFF"},
      {"a\xD6", u"a\xDCD6"},    // lead byte at the end
      {"\xD6\n", u"\xDCD6\n"},  // lead byte before a byte that is no trail
      {"\xD6\x7F", u"\xDCD6\x7F"},
      {"\x81\x30\x81\x30",
       u"\xDC81"
       u"0"
       u"\xDC81"
       u"0"},  // GB18030's four-byte form is not GBK
      {"\xCA\xFD\xFF\xBE\xDD", u"数\xDCFF据"},
      {std::string("\0\xFF\0", 3), WideString(u"\0\xDCFF\0", 3)},
  };
  for (const InvalidCase& c : cases) {
    EXPECT_EQ(AnsiToWide(c.bytes), c.wide);
    EXPECT_EQ(WideToAnsi(AnsiToWide(c.bytes)), c.bytes);
  }
}

// Every one- and two-byte sequence survives AnsiToWide then WideToAnsi unchanged: a sealed
// password or a name typed on another workstation is never altered by being shown.
TEST(CodePageTest, EveryByteSequenceRoundTrips) {
  for (int a = 0; a < 256; ++a) {
    for (int b = -1; b < 256; ++b) {
      std::string bytes(1, static_cast<char>(a));
      if (b >= 0)
        bytes.push_back(static_cast<char>(b));
      ASSERT_EQ(WideToAnsi(AnsiToWide(bytes)), bytes) << std::hex << a << " " << b;
    }
  }
}

TEST(CodePageTest, CharactersGbkLacksBecomeAQuestionMark) {
  const std::pair<WideString, std::string> cases[] = {
      {u"한", "?"},                          // Hangul
      {u"a\U0001F600b", "a?b"},              // outside the basic plane: one "?" for the pair
      {WideString(1, u'\xD800'), "?"},       // a lone high surrogate
      {WideString(1, u'\xDC41'), "?"},       // a lone low surrogate that stands for no byte
      {u"数据\u0E01", "\xCA\xFD\xBE\xDD?"},  // Thai
  };
  for (const auto& [wide, ansi] : cases)
    EXPECT_EQ(WideToAnsi(wide), ansi);
  EXPECT_EQ(Utf8ToAnsi("한국"), "??");
}

TEST(CodePageTest, Utf8InvalidBytesBecomeReplacementCharacters) {
  const std::pair<std::string, WideString> cases[] = {
      {"\xC0\x80", u"\uFFFD\uFFFD"},                      // overlong zero
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // an encoded surrogate
      {"\xE6\x95", u"\uFFFD\uFFFD"},                      // cut short
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"x\xFFy", u"x\uFFFDy"},
  };
  for (const auto& [utf8, wide] : cases)
    EXPECT_EQ(Utf8ToWide(utf8), wide);
  EXPECT_EQ(WideToUtf8(WideString(1, u'\xDCFF')), "\xEF\xBF\xBD");
  EXPECT_EQ(WideToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
}

TEST(CodePageTest, CharacterStepsAndCaseFolding) {
  const std::pair<std::string, size_t> lengths[] = {
      {"A", 1},        {"\xB0\x5C", 2}, {"\xB0\x7F", 1}, {"\xB0", 1},     {"\x80\x41", 1},
      {"\xFF\x41", 1}, {"\xB0\x40", 2}, {"\xB0\xFE", 2}, {"\xB0\xFF", 1},
  };
  for (const auto& [text, length] : lengths)
    EXPECT_EQ(AnsiCharLength(text, 0), length) << text;

  EXPECT_TRUE(AnsiSameText("SetData", "SETDATA"));
  EXPECT_TRUE(AnsiSameText("\xB0\x41x", "\xB0\x41X"));
  EXPECT_FALSE(AnsiSameText("\xB0\x41", "\xB0\x61")) << "a trail byte never folds";
  EXPECT_FALSE(AnsiSameText("ab", "abc"));
  EXPECT_FALSE(AnsiSameText("[", "{"));
}

TEST(CodePageTest, ThreadsConvertIndependently) {
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < 2000; ++i) {
        const ProgramText& text = kProgramTexts[(t + i) % 5];
        if (WideToAnsi(AnsiToWide(text.gbk + "\xFF")) != text.gbk + "\xFF")
          ++failures[t];
      }
    });
  }
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
