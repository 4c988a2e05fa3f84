// Result codes, the thread's error object and the exception every failing database call
// raises.
//
// The error object is per thread: each server message that arrives on a connection used by
// this thread replaces it, so that a progress loop can read the latest message after every
// step. Taking it (GetErrorInfo) removes it.
//
// Thread: the error object belongs to the calling thread; nothing here is shared between
// threads.
#pragma once

#include <cstdint>
#include <memory>

#include "SysUtils.h"

using HRESULT = int32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
// A statement the server refused; the code the provider gives every server error.
constexpr HRESULT DB_E_ERRORSINCOMMAND = static_cast<HRESULT>(0x80040E14u);

// The description of the thread's latest message or failure.
class IErrorInfo {
 public:
  virtual ~IErrorInfo();
  // Fills *description with the text (possibly empty) and answers S_OK.
  virtual HRESULT GetDescription(WideString* description) = 0;
};

// Moves the thread's error object into *errorInfo: S_OK with the object, or S_FALSE with null
// when the thread has none. The thread holds none afterwards. reserved must be 0 (else E_FAIL,
// as the platform's call answers).
HRESULT GetErrorInfo(uint32_t reserved, std::shared_ptr<IErrorInfo>* errorInfo);
// Makes errorInfo (null clears) the thread's error object. reserved must be 0.
HRESULT SetErrorInfo(uint32_t reserved, std::shared_ptr<IErrorInfo> errorInfo);

// An error object holding a fixed description.
std::shared_ptr<IErrorInfo> CreateErrorInfo(WideString description);

// Raised by every failing call of the database layer. Message() is the server's or the client
// library's text of the failure in GBK, with trailing blanks and full stops dropped (the
// platform's default error box appends its own "."). When a call met several server errors,
// the first one, the cause, is reported (3201 "Cannot open backup device ..." rather than the
// 3013 "BACKUP DATABASE is terminating abnormally" that follows it).
class EOleException : public Exception {
 public:
  // description: the text as sent (GBK); it is trimmed here. nativeError: the server's message
  // number, or the client library's error number, or 0.
  EOleException(const AnsiString& description, HRESULT errorCode, int32_t nativeError = 0);
  const char* ClassName() const noexcept override { return "EOleException"; }
  HRESULT ErrorCode() const noexcept { return errorCode_; }
  int32_t NativeError() const noexcept { return nativeError_; }

 private:
  HRESULT errorCode_;
  int32_t nativeError_;
};

// Makes description (GBK) the thread's error object and raises it as EOleException, as every
// failing call of the layer does.
[[noreturn]] void RaiseOleError(const AnsiString& description, HRESULT errorCode,
                                int32_t nativeError = 0);
