/*
 * Keeps one error object per thread in a thread_local pointer. SetErrorInfo replaces it,
 * GetErrorInfo hands it over and empties it, and RaiseOleError sets it just before it throws
 * EOleException. FixedErrorInfo is the only kind of error object created here.
 */
#include "ComError.h"

#include "CodePage.h"

#include <utility>

namespace {

thread_local std::shared_ptr<IErrorInfo> tlsErrorInfo;

class FixedErrorInfo final : public IErrorInfo {
 public:
  explicit FixedErrorInfo(WideString description) : description_(std::move(description)) {}
  HRESULT GetDescription(WideString* description) override {
    if (description == nullptr)
      return E_FAIL;
    *description = description_;
    return S_OK;
  }

 private:
  WideString description_;
};

// The platform's error box adds its own full stop, so a message keeps none of its own.
AnsiString WithoutTrailingStops(AnsiString text) {
  // Every trailing byte up to 32 and every trailing '.' is dropped: "Timeout expired. \n" becomes
  // "Timeout expired", and "..." becomes empty.
  while (!text.empty() && (static_cast<unsigned char>(text.back()) <= 32 || text.back() == '.'))
    text.pop_back();
  return text;
}

}  // namespace

IErrorInfo::~IErrorInfo() = default;

HRESULT GetErrorInfo(uint32_t reserved, std::shared_ptr<IErrorInfo>* errorInfo) {
  if (errorInfo == nullptr || reserved != 0)
    return E_FAIL;
  *errorInfo = std::exchange(tlsErrorInfo, nullptr);
  return *errorInfo ? S_OK : S_FALSE;
}

HRESULT SetErrorInfo(uint32_t reserved, std::shared_ptr<IErrorInfo> errorInfo) {
  if (reserved != 0)
    return E_FAIL;
  tlsErrorInfo = std::move(errorInfo);
  return S_OK;
}

std::shared_ptr<IErrorInfo> CreateErrorInfo(WideString description) {
  return std::make_shared<FixedErrorInfo>(std::move(description));
}

EOleException::EOleException(const AnsiString& description, HRESULT errorCode, int32_t nativeError)
    : Exception(WithoutTrailingStops(description)),
      errorCode_(errorCode),
      nativeError_(nativeError) {}

void RaiseOleError(const AnsiString& description, HRESULT errorCode, int32_t nativeError) {
  // The error object gets the description untrimmed, converted to UTF-16; only the exception's
  // message is trimmed.
  tlsErrorInfo = CreateErrorInfo(AnsiToWide(description));
  throw EOleException(description, errorCode, nativeError);
}
