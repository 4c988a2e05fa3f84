// One db-lib session with a server: the login, the statement that runs on it and the walk over
// that statement's results. Internal to the database layer; the connection and result-set
// objects (AdoConnection.h) are its only users.
//
// Ownership: held by shared pointers from the connection and its result sets; the last one
// released ends the session (cancelling a running statement first).
// Thread: one thread at a time; db-lib calls its process-wide message handlers on the thread
// that makes the call, so every message lands in that thread's error object.
// Failure: Open, Execute, Next and Finish raise EOleException with the first server error of the
// call, else the client library's, else a plain description.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SysUtils.h"

struct tds_dblib_dbprocess;

struct TdsLogin {
  std::string server;  // as FreeTDS takes it (ConnectionString.h: FreeTdsServerName)
  std::string user;    // UTF-8, as every text below
  std::string password;
  std::string database;
  std::string workstation;
  bool integratedSecurity = false;
  int connectTimeoutSeconds = 15;
  int packetSize = 4096;
};

// One result of a statement, rows read in full. Texts in GBK.
struct TdsResult {
  int64_t rowsAffected = -1;  // -1: the server gave no count
  std::vector<AnsiString> columns;
  std::vector<std::vector<std::optional<AnsiString>>> rows;
};

class TdsSession {
 public:
  static std::shared_ptr<TdsSession> Open(const TdsLogin& login);
  ~TdsSession();
  TdsSession(const TdsSession&) = delete;
  TdsSession& operator=(const TdsSession&) = delete;

  // Sends the batch (UTF-8) and returns its first result; none when the server sent none.
  // Results of the previous statement still unread are read first; an error among them (not
  // yet reported) is raised and the batch is not sent.
  std::optional<TdsResult> Execute(const std::string& batch);
  // The running statement's next result; none when it has ended.
  std::optional<TdsResult> Next();
  // Reads the rest of the running statement; raises its first error not yet reported.
  void Finish();
  // Stops the running statement: attention, then its remaining results discarded. Never raises.
  void Cancel();
  // Cancels, then ends the session. Never raises. Later calls raise.
  void Close();

  // Counts every result handed out, so a result set can tell whether it is still the latest.
  uint64_t Step() const { return step_; }
  bool IsOpen() const { return proc_ != nullptr; }

  // Called from the process-wide db-lib handlers.
  void OnServerError(int32_t number, const char* text);
  void OnClientError(int32_t number, const char* text, const char* osText);

 private:
  TdsSession() = default;
  void RequireOpen() const;
  void ResetErrors();
  std::optional<TdsResult> ReadResult();
  void ReadRows(TdsResult& result);
  [[noreturn]] void Fail(int32_t errorCode, const char* plainDescription);

  struct Error {
    int32_t number = 0;
    std::string text;  // UTF-8
  };

  tds_dblib_dbprocess* proc_ = nullptr;
  uint64_t step_ = 0;
  bool pending_ = false;   // the current statement may still have results
  bool reported_ = false;  // the current statement has already raised its error
  std::vector<Error> serverErrors_;
  std::vector<Error> clientErrors_;
};
