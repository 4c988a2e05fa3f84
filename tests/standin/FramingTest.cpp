// TDS framing: requests cut from packets, and damaged bytes sent on purpose. A damaged stream
// closes its own session with a log line; the server goes on serving the others.
#include <gtest/gtest.h>

#include "Framing.h"
#include "Login.h"
#include "StandinProcess.h"
#include "TdsTestClient.h"
#include "WaitUntil.h"

namespace standin {
namespace {

using namespace std::chrono_literals;
using corvan::test::StandinProcess;
using corvan::test::TdsTestClient;
using corvan::test::WaitUntil;

// Builds one packet: an 8-byte header (type, status, the total length as two bytes high first,
// then four fixed bytes) followed by the payload. A negative `length` means header plus payload,
// so "abc" gives 11, sent as 0x00 0x0B; any other value is written as given, which lets a test
// forge a header that lies about its size.
std::string Packet(uint8_t type, uint8_t status, const std::string& payload, int length = -1) {
  const int len = length < 0 ? static_cast<int>(payload.size() + 8) : length;
  std::string p;
  p.push_back(static_cast<char>(type));
  p.push_back(static_cast<char>(status));
  // Only the low 16 bits of the length are written, the high byte first; a length above 65535
  // would lose its upper bits here.
  p.push_back(static_cast<char>((len >> 8) & 0xFF));
  p.push_back(static_cast<char>(len & 0xFF));
  // The count of 4 is needed because the literal holds NUL bytes, at which an append without a
  // count would stop.
  p.append("\0\0\1\0", 4);
  return p + payload;
}

// Status 0 leaves a request open and status 1 ends it, so "abc" and "de" join into one request and
// "f" is a second. The stream is 11 + 10 + 9 = 30 bytes; steps of 1, 3 and 7 cut inside headers
// and payloads at different places, and 64 hands over the whole stream in one feed.
TEST(MessageAssembler, JoinsPacketsUntilEndOfMessageAcrossAnySplit) {
  const std::string bytes = Packet(kPacketSqlBatch, 0, "abc") + Packet(kPacketSqlBatch, 1, "de") +
                            Packet(kPacketSqlBatch, 1, "f");
  for (std::size_t step : {1u, 3u, 7u, 64u}) {
    // The first argument is the packet size and the second the largest request, as the refusal
    // tests below show; a fresh assembler for each step keeps one split from leaving state for the
    // next.
    MessageAssembler assembler(4096, 1 << 20);
    std::vector<std::string> requests;
    for (std::size_t at = 0; at < bytes.size(); at += step) {
      // The last feed is shortened to what remains: with step 7, the fifth feed starts at byte 28
      // and takes only 2 bytes.
      assembler.Feed(bytes.data() + at, std::min(step, bytes.size() - at));
      // One feed can complete more than one request, so Next is drained after every feed rather
      // than called once.
      while (auto r = assembler.Next()) {
        requests.push_back(r->payload);
      }
    }
    EXPECT_EQ(requests, (std::vector<std::string>{"abcde", "f"})) << "step " << step;
    // After the second end of message no byte may still be held as the start of a further request.
    EXPECT_FALSE(assembler.HasPartial());
  }
}

// Requests of several megabytes are kept in blocks while they arrive; whatever the packet and
// feed sizes, each comes out byte for byte, and the one after it is not mixed in.
TEST(MessageAssembler, LargeRequestsComeOutWhole) {
  std::string large;
  // A little over 3 MiB of a varying byte pattern, so a block put back in the wrong place or
  // repeated changes the content and fails the comparison.
  for (std::size_t i = 0; large.size() < (3u << 20) + 12345; ++i) {
    large.push_back(static_cast<char>(i * 7919 % 251));
  }
  // With the packet size of 32767 below, a 32759-byte body makes packets exactly 32767 bytes long;
  // 1000-byte bodies give many small packets, and 4088-byte bodies sit in between.
  for (std::size_t body : {4088u, 32759u, 1000u}) {
    std::string bytes;
    for (std::size_t at = 0; at < large.size(); at += body) {
      const bool last = at + body >= large.size();
      bytes += Packet(kPacketSqlBatch, last ? 1 : 0, large.substr(at, body));
    }
    bytes += Packet(kPacketSqlBatch, 1, "next");
    // A 16 MiB bound leaves room for the 3 MiB request, so only the reassembly is under test, not
    // the size limit.
    MessageAssembler assembler(32767, 16 << 20);
    std::vector<std::string> requests;
    // Feeds of 65536 bytes ignore packet boundaries, so headers land inside feeds at shifting
    // offsets and a request's last bytes share a feed with the start of "next".
    for (std::size_t at = 0; at < bytes.size(); at += 65536) {
      assembler.Feed(bytes.data() + at, std::min<std::size_t>(65536, bytes.size() - at));
      while (auto r = assembler.Next()) {
        requests.push_back(std::move(r->payload));
      }
    }
    ASSERT_EQ(requests.size(), 2u) << "packet body " << body;
    // The comparison sits inside EXPECT_TRUE so that a failure does not print both strings of
    // several megabytes.
    EXPECT_TRUE(requests[0] == large) << "packet body " << body;
    EXPECT_EQ(requests[1], "next");
    EXPECT_FALSE(assembler.HasPartial());
  }
}

TEST(MessageAssembler, WaitsForMissingBytes) {
  MessageAssembler assembler(4096, 1 << 20);
  // Short header, then a length beyond the data so far, then a packet without EOM.
  const std::string whole = Packet(kPacketSqlBatch, 0, "xyz");
  // The whole packet is 11 bytes: first 5 of the 8 header bytes, then all but the last byte, then
  // that last byte, which completes a packet whose status 0 still leaves the request open.
  assembler.Feed(whole.data(), 5);
  EXPECT_FALSE(assembler.Next());
  assembler.Feed(whole.data() + 5, whole.size() - 6);
  EXPECT_FALSE(assembler.Next());
  assembler.Feed(whole.data() + whole.size() - 1, 1);
  EXPECT_FALSE(assembler.Next());
  EXPECT_TRUE(assembler.HasPartial());
}

TEST(MessageAssembler, RefusesMalformedPackets) {
  struct Bad {
    const char* what;
    std::string bytes;
  };
  // The numbers behind each case: 7 is one byte short of the 8-byte header; 5000 bytes of payload
  // make a 5008-byte packet against a packet size of 4096; the last case starts a batch and
  // continues it with another packet type.
  const Bad cases[] = {
      {"length shorter than the header", Packet(kPacketSqlBatch, 1, "", 7)},
      {"length zero", Packet(kPacketSqlBatch, 1, "", 0)},
      {"packet longer than the packet size", Packet(kPacketSqlBatch, 1, std::string(5000, 'x'))},
      {"unknown type", Packet(0x55, 1, "x")},
      {"reply type from a client", Packet(kPacketReply, 1, "x")},
      {"type changes inside a request",
       Packet(kPacketSqlBatch, 0, "x") + Packet(kPacketRpc, 1, "y")},
  };
  // Each case gets its own assembler, so an error from one cannot be left over to fail the next.
  for (const Bad& c : cases) {
    MessageAssembler assembler(4096, 1 << 20);
    assembler.Feed(c.bytes.data(), c.bytes.size());
    // Next is drained until it throws, because the type change only shows once the second packet
    // has been read.
    EXPECT_THROW(
        {
          while (assembler.Next()) {
          }
        },
        FramingError)
        << c.what;
  }
}

TEST(MessageAssembler, BoundsTheRequestSize) {
  // With a bound of 10000, two 4000-byte parts (8000) still fit and the third brings 12000, so the
  // error must come by the third feed at the latest.
  MessageAssembler assembler(4096, 10000);
  const std::string part = Packet(kPacketSqlBatch, 0, std::string(4000, 'x'));
  EXPECT_THROW(
      {
        for (int i = 0; i < 3; ++i) {
          assembler.Feed(part.data(), part.size());
          while (assembler.Next()) {
          }
        }
      },
      FramingError);
}

// At a packet size of 512 each packet carries 504 bytes, so 1200 bytes need 504 + 504 + 192, that
// is three packets and 24 header bytes. Their status bytes sit at offsets 1, 513 and 1025, and
// only the last carries end of message.
TEST(PacketWriter, SplitsAtThePacketSizeAndMarksOnlyTheLast) {
  PacketWriter writer;
  writer.SetPacketSize(512);
  const std::string framed = writer.Frame(kPacketReply, std::string(1200, 'r'), true);
  ASSERT_EQ(framed.size(), 1200u + 3 * 8);
  EXPECT_EQ(framed[1], 0);
  EXPECT_EQ(framed[512 + 1], 0);
  EXPECT_EQ(framed[1024 + 1], 1);
  // An empty payload still goes out as one packet made of a header alone.
  const std::string empty = writer.Frame(kPacketReply, "", true);
  EXPECT_EQ(empty.size(), 8u);
}

TEST(Login7, RefusesFieldsOutsideThePacket) {
  // Byte 0 holds the length the packet declares, 94, matching its size; bytes 40 and 42 are the
  // field's offset and length.
  std::string login(94, '\0');
  login[0] = 94;
  login[40] = static_cast<char>(200);  // user name offset beyond the end
  login[42] = 4;
  EXPECT_THROW(ParseLogin7(login), ProtocolError);
  // A body cut to 50 bytes is refused as well as one whose field points outside it.
  EXPECT_THROW(ParseLogin7(login.substr(0, 50)), ProtocolError);
  login[0] = static_cast<char>(200);  // declared length beyond the packet
  EXPECT_THROW(ParseLogin7(login), ProtocolError);
  // Both a six-byte PRELOGIN body and an empty one must be refused rather than read past their
  // end.
  EXPECT_THROW(ParsePrelogin(std::string("\x01\x00\x40\x00\x01\xFF", 6)), ProtocolError);
  EXPECT_THROW(ParsePrelogin(""), ProtocolError);
}

// Over TCP: each damage closes its own session, logs why, and leaves the server serving.
TEST(DamagedStream, ClosesOnlyThatSession) {
  StandinProcess server;
  TdsTestClient bystander(server.Port());
  // The bystander logs in before any damage and stays open through every case; its query after
  // each one shows the server still serves.
  ASSERT_TRUE(TdsTestClient::LoggedIn(bystander.Login(server.User(), server.Password())));

  struct Damage {
    const char* what;
    bool afterLogin;
    std::string bytes;
    bool closeWrite;  // then the client stops sending
    const char* logged;
  };
  // `closeWrite` is set where the bytes are only incomplete, so the server meets the end of the
  // stream part-way; the other cases must make the server close the session by itself.
  // `afterLogin` is set for damage that only matters inside a logged-in session, such as a batch.
  const Damage cases[] = {
      {"short header then end", false, std::string("\x12\x01\x00", 3), true,
       "in the middle of a packet"},
      {"length beyond the data then end", false, Packet(kPacketPrelogin, 1, "abc", 400), true,
       "in the middle of a packet"},
      {"missing EOM then end", true, Packet(kPacketSqlBatch, 0, std::string(30, 'a')), true,
       "in the middle of a packet or request"},
      {"missing EOM then another type", true,
       Packet(kPacketSqlBatch, 0, std::string(30, 'a')) + Packet(kPacketRpc, 1, "x"), false,
       "inside a request"},
      {"oversized packet", true, Packet(kPacketSqlBatch, 1, std::string(5000, 'a')), false,
       "exceeds the packet size"},
      {"garbage type", false, Packet(0x99, 1, "zz"), false, "unknown packet type"},
      {"batch headers longer than the batch", true,
       Packet(kPacketSqlBatch, 1, std::string("\xFF\x00\x00\x00", 4)), false, "headers do not fit"},
      {"LOGIN7 with offsets outside", false, Packet(kPacketLogin7, 1, std::string(94, '\x7F')),
       false, "malformed LOGIN7"},
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.what);
    // The log is only searched from this length on, so a line written for an earlier case cannot
    // satisfy this one.
    const std::size_t logBefore = server.Log().size();
    TdsTestClient victim(server.Port());
    if (d.afterLogin) {
      ASSERT_TRUE(TdsTestClient::LoggedIn(victim.Login(server.User(), server.Password())));
    }
    victim.SendRaw(d.bytes);
    if (d.closeWrite) {
      victim.Close();
    } else {
      // Up to ten seconds for the server to close the victim's connection on its own.
      EXPECT_TRUE(victim.WaitClosed(10s));
    }
    // The log line is written as the session ends.
    const auto logged = [&] { return server.Log().find(d.logged, logBefore) != std::string::npos; };
    EXPECT_TRUE(WaitUntil(logged)) << server.Log();
    const auto rows = corvan::test::Rows(bystander.Run(u"select name from sysdatabases"));
    // Four rows are the databases of a server started without the demo: master, tempdb, model and
    // msdb.
    EXPECT_EQ(rows.size(), 4u);
  }
}

}  // namespace
}  // namespace standin
