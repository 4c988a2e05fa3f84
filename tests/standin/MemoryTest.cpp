// What the stand-in process keeps resident for requests it is reading: sessions holding large
// unfinished requests cost about the bytes they sent, and the memory goes back to the system
// when the sessions end or their requests complete. Measured from /proc/<pid>/status; every
// wait is for a condition (all bytes read, memory given back) within a generous bound.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "StandinProcess.h"
#include "TdsTestClient.h"
#include "WaitUntil.h"

namespace corvan::test {
namespace {

using namespace std::chrono_literals;

constexpr int64_t kMiB = 1 << 20;
constexpr std::size_t kPacketBody = 4096 - 8;

// A field of /proc/<pid>/status in bytes (VmRSS, VmHWM).
int64_t StatusBytes(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) {
      return std::stoll(line.substr(field.size() + 1)) * 1024;
    }
  }
  ADD_FAILURE() << field << " not found for process " << pid;
  return 0;
}

// True when no byte sent to or from `port` waits in a socket queue: the server has read all
// that the clients sent. /proc/net/tcp rows: "sl local rem st tx_queue:rx_queue ...".
bool NothingQueued(int port) {
  std::ifstream in("/proc/net/tcp");
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues;
    fields >> slot >> local >> remote >> state >> queues;
    const int localPort = std::stoi(local.substr(local.find(':') + 1), nullptr, 16);
    const int remotePort = std::stoi(remote.substr(remote.find(':') + 1), nullptr, 16);
    const auto colon = queues.find(':');
    const long long tx = std::stoll(queues.substr(0, colon), nullptr, 16);
    const long long rx = std::stoll(queues.substr(colon + 1), nullptr, 16);
    if ((localPort == port && rx != 0) || (remotePort == port && tx != 0)) {
      return false;
    }
  }
  return true;
}

// The ALL_HEADERS a batch starts with, then UTF-16LE text of `bytes` bytes in all.
std::string BatchPayload(std::size_t bytes) {
  std::string payload("\x16\x00\x00\x00\x12\x00\x00\x00\x02\x00", 10);
  payload.append(8, '\0');
  payload.append("\x01\x00\x00\x00", 4);
  const std::u16string text = u"SELECT name FROM sysdatabases WHERE name = 'model' /*";
  for (char16_t c : text) {
    payload.push_back(static_cast<char>(c));
    payload.push_back(static_cast<char>(c >> 8));
  }
  while (payload.size() + 4 < bytes) {
    payload.append("x\0", 2);
  }
  payload.append("*\0/\0", 4);
  return payload;
}

// Sends `payload` as 4 KB batch packets; the last carries EOM only when `complete`.
enum class Ending { kUnfinished, kComplete };
void SendBatchPackets(TdsTestClient& client, const std::string& payload, Ending ending) {
  for (std::size_t at = 0; at < payload.size(); at += kPacketBody) {
    const bool last = at + kPacketBody >= payload.size();
    client.SendPacket(0x01, last && ending == Ending::kComplete ? 1 : 0,
                      payload.substr(at, kPacketBody));
  }
}

// A build with AddressSanitizer gives the stand-in its allocator too, which keeps freed memory
// in quarantine: resident sizes then say nothing about what the stand-in itself gives back.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
constexpr bool kAddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool kAddressSanitizer = false;
#endif

class StandinMemory : public testing::Test {
 protected:
  void SetUp() override {
    if (kAddressSanitizer)
      GTEST_SKIP() << "built with AddressSanitizer, whose allocator holds freed memory back";
  }
  std::unique_ptr<TdsTestClient> Connect() {
    auto client = std::make_unique<TdsTestClient>(server_.Port());
    EXPECT_TRUE(TdsTestClient::LoggedIn(client->Login(server_.User(), server_.Password())));
    return client;
  }
  int64_t Rss() const { return StatusBytes(server_.Pid(), "VmRSS"); }
  StandinProcess server_;
};

TEST_F(StandinMemory, UnfinishedRequestsCostAboutTheirSizeAndAreGivenBack) {
  constexpr int kSessions = 5;
  constexpr int64_t kRequest = 15 * kMiB;
  const std::string payload = BatchPayload(kRequest);
  std::vector<std::unique_ptr<TdsTestClient>> clients;
  for (int i = 0; i < kSessions; ++i) {
    clients.push_back(Connect());
  }
  // A large request that completed before: once its buffers were freed the allocator used to
  // keep the later ones in memory it never gave back.
  const int64_t start = Rss();
  SendBatchPackets(*clients[0], payload, Ending::kComplete);
  EXPECT_EQ(Rows(clients[0]->ReadReply()), (std::vector<std::string>{"model"}));
  ASSERT_TRUE(WaitUntil([&] { return Rss() - start < 8 * kMiB; }, 30s));
  const int64_t before = Rss();

  for (auto& c : clients) {
    SendBatchPackets(*c, payload, Ending::kUnfinished);
  }
  ASSERT_TRUE(WaitUntil([&] { return NothingQueued(server_.Port()); }, 60s));
  const int64_t held = Rss() - before;
  const int64_t peak = StatusBytes(server_.Pid(), "VmHWM") - before;
  // At least what was sent (else the bound proves nothing), at most half as much again.
  EXPECT_GE(held, kSessions * kRequest * 9 / 10) << held / kMiB << " MiB";
  EXPECT_LE(held, kSessions * kRequest * 3 / 2) << held / kMiB << " MiB";
  EXPECT_LE(peak, kSessions * kRequest * 3 / 2) << peak / kMiB << " MiB at the peak";

  clients.clear();
  EXPECT_TRUE(WaitUntil([&] { return Rss() - before < 8 * kMiB; }, 30s))
      << (Rss() - before) / kMiB << " MiB still held after the sessions ended";
}

TEST_F(StandinMemory, ACompletedRequestIsGivenBackWhileTheSessionStays) {
  auto client = Connect();
  const int64_t before = Rss();
  SendBatchPackets(*client, BatchPayload(15 * kMiB), Ending::kComplete);
  EXPECT_EQ(Rows(client->ReadReply()), (std::vector<std::string>{"model"}));
  EXPECT_TRUE(WaitUntil([&] { return Rss() - before < 8 * kMiB; }, 30s))
      << (Rss() - before) / kMiB << " MiB still held after the reply";
  // The session goes on.
  EXPECT_EQ(Rows(client->Run(u"select name from sysdatabases where name = 'msdb'")),
            (std::vector<std::string>{"msdb"}));
}

}  // namespace
}  // namespace corvan::test
