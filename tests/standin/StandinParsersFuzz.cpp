// libFuzzer target for the stand-in's input parsers: TDS framing, PRELOGIN, LOGIN7, the batch
// headers, the T-SQL parser and the reader of backup files. The first byte picks the entry point;
// everything must either parse or fail with the parser's own exception.
#include <cstddef>
#include <cstdint>
#include <string>

#include <unistd.h>

#include <fstream>

#include "BackupMedia.h"
#include "Framing.h"
#include "Login.h"
#include "SqlParser.h"
#include "Text.h"

namespace {

void ParseSql(std::u16string_view sql) {
  try {
    standin::ParseBatch(sql);
  } catch (const standin::SqlError&) {
  }
}

void ParseRequest(const standin::Request& request) {
  try {
    switch (request.type) {
      case standin::kPacketPrelogin:
        standin::ParsePrelogin(request.payload);
        break;
      case standin::kPacketLogin7:
        standin::ParseLogin7(request.payload);
        break;
      case standin::kPacketSqlBatch: {
        const std::string_view text = standin::SkipAllHeaders(request.payload);
        ParseSql(standin::FromUtf16Le(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
        break;
      }
      default:
        break;
    }
  } catch (const standin::ProtocolError&) {
  } catch (const standin::FramingError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const uint8_t mode = data[0] % 4;
  ++data;
  --size;
  if (mode == 0) {
    // A byte stream from a client, fed in slices of varying length.
    standin::MessageAssembler assembler(standin::kMaxPacketSize, 1 << 20);
    std::size_t at = 0;
    try {
      while (at < size) {
        const std::size_t slice = 1 + (data[at] % 97);
        const std::size_t n = std::min(slice, size - at);
        assembler.Feed(reinterpret_cast<const char*>(data + at), n);
        at += n;
        while (auto request = assembler.Next()) {
          ParseRequest(*request);
        }
      }
    } catch (const standin::FramingError&) {
    }
  } else if (mode == 1) {
    ParseSql(standin::FromUtf16Le(data, size));
  } else if (mode == 2) {
    ParseSql(standin::FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size)));
  } else {
    static const std::string path = "/tmp/fuzz_standin_media-" + std::to_string(getpid());
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
      standin::ReadMedia(path);
    } catch (const standin::MediaError&) {
    }
    unlink(path.c_str());
  }
  return 0;
}
