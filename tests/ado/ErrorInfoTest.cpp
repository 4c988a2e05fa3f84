// The thread's error object and the exception text.
#include <gtest/gtest.h>

#include <thread>

#include "ComError.h"

namespace {

// Takes the thread's error object and returns its description, failing the test if there is none.
// Taking it also clears it.
WideString Take() {
  std::shared_ptr<IErrorInfo> info;
  EXPECT_EQ(GetErrorInfo(0, &info), S_OK);
  WideString description;
  EXPECT_NE(info, nullptr);
  if (info) {
    EXPECT_EQ(info->GetDescription(&description), S_OK);
  }
  return description;
}

TEST(ErrorInfoTest, TakingTheErrorObjectRemovesIt) {
  SetErrorInfo(0, nullptr);
  // The pointer starts out non-null, so the checks below show that finding nothing resets it to
  // null.
  std::shared_ptr<IErrorInfo> info = CreateErrorInfo(u"x");
  EXPECT_EQ(GetErrorInfo(0, &info), S_FALSE);
  EXPECT_EQ(info, nullptr);

  ASSERT_EQ(SetErrorInfo(0, CreateErrorInfo(u"10 percent processed.")), S_OK);
  EXPECT_EQ(Take(), u"10 percent processed.");
  EXPECT_EQ(GetErrorInfo(0, &info), S_FALSE);

  // A second set replaces the first rather than adding to it.
  SetErrorInfo(0, CreateErrorInfo(u"first"));
  SetErrorInfo(0, CreateErrorInfo(u"second"));
  EXPECT_EQ(Take(), u"second");
}

TEST(ErrorInfoTest, EachThreadHasItsOwn) {
  SetErrorInfo(0, CreateErrorInfo(u"main"));
  // A new thread sees none of the main thread's object, and its own set does not reach the main
  // thread.
  std::thread([] {
    std::shared_ptr<IErrorInfo> info;
    EXPECT_EQ(GetErrorInfo(0, &info), S_FALSE);
    SetErrorInfo(0, CreateErrorInfo(u"other"));
  }).join();
  EXPECT_EQ(Take(), u"main");
}

TEST(ErrorInfoTest, ReservedMustBeZero) {
  std::shared_ptr<IErrorInfo> info;
  EXPECT_EQ(GetErrorInfo(1, &info), E_FAIL);
  EXPECT_EQ(SetErrorInfo(1, nullptr), E_FAIL);
}

TEST(ErrorInfoTest, ExceptionDropsTrailingBlanksAndFullStops) {
  // Only trailing blanks, line breaks and full stops go. A stop inside the text stays, and a text
  // made only of stops becomes empty.
  const std::pair<const char*, const char*> cases[] = {
      {"Login failed for user 'sa'.", "Login failed for user 'sa'"},
      {"Ends with dots... \r\n", "Ends with dots"},
      {"3.5 percent. Inside stays", "3.5 percent. Inside stays"},
      {"...", ""},
      {"\xca\xa7\xb0\xdc\xa1\xa3.", "\xca\xa7\xb0\xdc\xa1\xa3"},  // GBK bytes are never cut
  };
  for (const auto& [text, message] : cases)
    EXPECT_EQ(EOleException(text, E_FAIL).Message(), message);
  EOleException e("x", DB_E_ERRORSINCOMMAND, 3201);
  EXPECT_EQ(e.ErrorCode(), DB_E_ERRORSINCOMMAND);
  EXPECT_EQ(e.NativeError(), 3201);
  EXPECT_STREQ(e.ClassName(), "EOleException");
}

TEST(ErrorInfoTest, RaisingLeavesTheTextAsTheErrorObject) {
  SetErrorInfo(0, nullptr);
  // The error object keeps the full text with its final stop, even though the exception's message
  // drops it.
  EXPECT_THROW(RaiseOleError("Cannot open backup device.", E_FAIL), EOleException);
  EXPECT_EQ(Take(), u"Cannot open backup device.");
}

}  // namespace
