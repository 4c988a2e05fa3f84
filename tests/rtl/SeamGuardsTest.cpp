// The runtime library's test seams: each guard puts its double in force for its own lifetime and
// then gives back exactly what was in force before, so nested guards unwind one at a time and the
// real behaviour returns after the last.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "AtomicFile.h"
#include "FileUtils.h"
#include "LocalClock.h"
#include "TempFolder.h"

namespace {

using corvan::test::ReadBytes;
using corvan::test::TempFolder;

TEST(ScopedExeFileName, NestedGuardsGiveBackTheNameBeforeThem) {
  const AnsiString real = ExeFileName();
  ASSERT_EQ(ExtractFileName(real), "rtl_tests");
  {
    ScopedExeFileName outer("/outer/Corvan");
    EXPECT_EQ(ExeFileName(), "/outer/Corvan");
    {
      ScopedExeFileName inner("/inner/Corvan");
      EXPECT_EQ(ExeFileName(), "/inner/Corvan");
    }
    EXPECT_EQ(ExeFileName(), "/outer/Corvan");
  }
  EXPECT_EQ(ExeFileName(), real);
}

// The message of the replacement's failure, or "" when it succeeded.
std::string ReplaceFailure(const std::string& path) {
  try {
    ReplaceFileAtomically(path, "new");
    return "";
  } catch (const EInOutError& e) {
    return e.Message();
  }
}

TEST(ScopedReplaceFaultHook, NestedHooksGiveBackTheHookBeforeThem) {
  TempFolder folder;
  const std::string path = folder.File("store");
  const std::string noSpace = std::strerror(ENOSPC);
  const std::string noRight = std::strerror(EACCES);
  {
    ScopedReplaceFaultHook outer([](const AnsiString&, ReplaceStep step) {
      return step == ReplaceStep::kSync ? ENOSPC : 0;
    });
    EXPECT_NE(ReplaceFailure(path).find(noSpace), std::string::npos);
    {
      ScopedReplaceFaultHook inner([](const AnsiString&, ReplaceStep step) {
        return step == ReplaceStep::kRename ? EACCES : 0;
      });
      const std::string failure = ReplaceFailure(path);
      EXPECT_NE(failure.find(noRight), std::string::npos) << failure;
      EXPECT_EQ(failure.find(noSpace), std::string::npos) << "only the inner hook is in force";
    }
    EXPECT_NE(ReplaceFailure(path).find(noSpace), std::string::npos);
  }
  EXPECT_EQ(ReplaceFailure(path), "");
  EXPECT_EQ(ReadBytes(path), "new");
  EXPECT_EQ(folder.Listing(), "store ") << "no temporary file of the failed replacements stays";
}

class FixedClock final : public LocalClock {
 public:
  explicit FixedClock(LocalDate date) : date_(date) {}
  LocalDate Today() const override { return date_; }

 private:
  LocalDate date_;
};

TEST(ScopedLocalClock, NestedClocksGiveBackTheClockBeforeThem) {
  const FixedClock outerClock({2026, 12, 15});
  const FixedClock innerClock({2027, 1, 1});
  {
    ScopedLocalClock outer(outerClock);
    EXPECT_EQ(Today(), (LocalDate{2026, 12, 15}));
    {
      ScopedLocalClock inner(innerClock);
      EXPECT_EQ(Today(), (LocalDate{2027, 1, 1}));
    }
    EXPECT_EQ(Today(), (LocalDate{2026, 12, 15}));
  }
  // The system's clock again: a plausible date of this century, whatever today is.
  const LocalDate today = Today();
  EXPECT_GE(today.year, 2024);
  EXPECT_LT(today.year, 2100);
  EXPECT_GE(today.month, 1);
  EXPECT_LE(today.month, 12);
  EXPECT_GE(today.day, 1);
  EXPECT_LE(today.day, 31);
}

}  // namespace
