/*
 * Reads and writes the backup media format on POSIX file descriptors, with every integer stored
 * least significant byte first and every string as a 32-bit byte count followed by UTF-8.
 * ReadMedia walks the file once, from the fixed-size media header through each set header and
 * trailer, checking each length against the file size before reading, and decodes headers held in
 * memory with FieldReader; it never reads set content. BackupWriter produces the same layout when
 * called in the order WriteMediaHeader or CopyFrom, BeginSet, Write, EndSet, Commit. Its Write
 * feeds a ContentHash only between BeginSet and EndSet, so the checksum covers content, not
 * headers or trailers.
 */
#include "BackupMedia.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "Text.h"

namespace standin {
namespace {

namespace fs = std::filesystem;

constexpr char kMediaMagic[8] = {'C', 'V', 'B', 'K', 'M', 'E', 'D', '1'};
constexpr char kSetMagic[8] = {'C', 'V', 'B', 'K', 'S', 'E', 'T', '1'};
constexpr char kEndMagic[8] = {'C', 'V', 'B', 'K', 'E', 'N', 'D', '1'};
constexpr uint32_t kFormatVersion = 1;
// Trailer layout as EndSet writes it: 8 magic bytes, 8 bytes of content length, 8 of checksum, 4
// of position and 4 zero bytes, 32 in all.
constexpr std::size_t kTrailerSize = 32;
// Caps how large a set header may claim to be, so a bad length field cannot make ReadMedia
// allocate an arbitrary buffer before the header's fields are checked.
constexpr uint32_t kMaxSetHeader = 1u << 20;
constexpr uint32_t kMaxFiles = 1024;

void PutU8(std::string& out, uint8_t v) {
  out.push_back(static_cast<char>(v));
}
// Least significant byte first; e.g. 0x01020304 is written as 04 03 02 01, the order
// FieldReader::Uint decodes.
void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  }
}
void PutU64(std::string& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) {
    out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  }
}
// The length counts UTF-8 bytes, not characters; e.g. u"é" is written with length 2.
void PutString(std::string& out, std::u16string_view s) {
  const std::string utf8 = ToUtf8(s);
  PutU32(out, static_cast<uint32_t>(utf8.size()));
  out += utf8;
}

// Reads fields of a header held in memory; any read past its end marks it malformed.
class FieldReader {
 public:
  explicit FieldReader(std::string_view data) : data_(data) {}
  bool Ok() const { return ok_; }
  // Decodes a little-endian integer of 1 to 8 bytes. Past the end it clears ok_ and returns 0
  // without moving, so a caller can read a whole header and test Ok() once afterwards.
  uint64_t Uint(int bytes) {
    if (pos_ + bytes > data_.size()) {
      ok_ = false;
      return 0;
    }
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) {
      v |= static_cast<uint64_t>(static_cast<uint8_t>(data_[pos_ + i])) << (8 * i);
    }
    pos_ += bytes;
    return v;
  }
  std::u16string String() {
    const uint64_t n = Uint(4);
    // The length is checked against what remains before substr, so a length running past the
    // header fails instead of being cut short.
    if (!ok_ || pos_ + n > data_.size()) {
      ok_ = false;
      return {};
    }
    std::u16string s = FromUtf8(data_.substr(pos_, n));
    pos_ += n;
    return s;
  }
  bool Magic(const char (&magic)[8]) {
    if (pos_ + 8 > data_.size() || std::memcmp(data_.data() + pos_, magic, 8) != 0) {
      ok_ = false;
      return false;
    }
    pos_ += 8;
    return true;
  }
  // Lets ReadMedia require that a set header has no bytes beyond its last file entry.
  bool AtEnd() const { return pos_ == data_.size(); }

 private:
  std::string_view data_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

// Fills out with exactly size bytes from offset using pread, retrying after EINTR and continuing
// after short reads; end of file or any other error returns false with out resized but only partly
// filled.
bool ReadAt(int fd, std::string& out, std::size_t size, uint64_t offset) {
  out.resize(size);
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = pread(fd, out.data() + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    got += static_cast<std::size_t>(n);
  }
  return true;
}

[[noreturn]] void Malformed(const std::string& what) {
  // Errno 0 marks the file as readable but not well formed, which callers report with a different
  // message than an I/O error.
  throw MediaError(0, what);
}

std::system_error Errno(const std::string& what) {
  // Builds the exception without throwing it; it must be called before anything else can change
  // errno.
  return std::system_error(errno, std::generic_category(), what);
}

}  // namespace

FileHandle::~FileHandle() {
  if (fd_ >= 0) {
    close(fd_);
  }
}

Media ReadMedia(const fs::path& path) {
  // A named pipe given as the device is read as the empty file it is, not waited on.
  FileHandle fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.Get() < 0) {
    throw MediaError(errno, path.string());
  }
  struct stat st {};
  if (fstat(fd.Get(), &st) != 0) {
    throw MediaError(errno, path.string());
  }
  if (S_ISDIR(st.st_mode)) {
    throw MediaError(EISDIR, path.string());
  }
  const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
  std::string bytes;
  // A file shorter than the header, an empty one included, fails here as malformed rather than as
  // an I/O error.
  if (!ReadAt(fd.Get(), bytes, kMediaHeaderSize, 0)) {
    Malformed("no media header");
  }
  Media media;
  {
    FieldReader r(bytes);
    r.Magic(kMediaMagic);
    const uint64_t version = r.Uint(4);
    const uint64_t headerSize = r.Uint(4);
    media.createdMs = static_cast<int64_t>(r.Uint(8));
    // Magic, version, size, time and these 16 id bytes use 40 of the 64 header bytes; the rest is
    // the zero padding WriteMediaHeader adds, and it is not checked.
    for (uint8_t& b : media.id) {
      b = static_cast<uint8_t>(r.Uint(1));
    }
    // Magic clears ok_ on a mismatch, so this one Ok() test covers the magic and every field read.
    if (!r.Ok() || version != kFormatVersion || headerSize != kMediaHeaderSize) {
      Malformed("not a media header of this format");
    }
  }
  uint64_t offset = kMediaHeaderSize;
  // Every byte after the header must belong to a complete set: the loop ends only when offset
  // lands exactly on the file size, and anything shorter fails one of the checks below.
  while (offset < fileSize) {
    std::string head;
    // Only the 12-byte prefix, magic and total header length, is read first, so that length can be
    // checked before the full header is read.
    if (!ReadAt(fd.Get(), head, 12, offset)) {
      Malformed("truncated set header");
    }
    FieldReader lengthReader(head);
    lengthReader.Magic(kSetMagic);
    const uint64_t headerLength = lengthReader.Uint(4);
    // headerLength includes the 12 prefix bytes, so less than 12 is impossible; e.g. a 100-byte
    // header at offset 64 needs a file of at least 164 bytes.
    if (!lengthReader.Ok() || headerLength < 12 || headerLength > kMaxSetHeader ||
        offset + headerLength > fileSize) {
      Malformed("bad set header");
    }
    // Reads again from the header's start, prefix included, so r skips magic and length in the
    // order BeginSet wrote them.
    if (!ReadAt(fd.Get(), head, headerLength, offset)) {
      Malformed("truncated set header");
    }
    FieldReader r(head);
    r.Magic(kSetMagic);
    r.Uint(4);
    BackupSet set;
    set.position = static_cast<uint32_t>(r.Uint(4));
    set.createdMs = static_cast<int64_t>(r.Uint(8));
    set.expiresMs = static_cast<int64_t>(r.Uint(8));
    set.name = r.String();
    set.database = r.String();
    const uint64_t fileCount = r.Uint(4);
    if (!r.Ok() || fileCount > kMaxFiles) {
      Malformed("bad set header");
    }
    uint64_t content = 0;
    for (uint64_t i = 0; i < fileCount && r.Ok(); ++i) {
      BackupSetFile f;
      f.type = static_cast<char>(r.Uint(1));
      f.size = r.Uint(8);
      f.logicalName = r.String();
      f.physicalName = r.String();
      // Each file must fit in the media on its own; whether their sum fits is settled by the
      // trailer check below.
      if (f.size > fileSize) {
        Malformed("file larger than the media");
      }
      content += f.size;
      set.files.push_back(std::move(f));
    }
    // Set positions must run 1, 2, 3 in file order; a set numbered otherwise is rejected.
    if (!r.Ok() || !r.AtEnd() || set.position != media.sets.size() + 1) {
      Malformed("bad set header");
    }
    set.contentOffset = offset + headerLength;
    set.contentLength = content;
    // The set's file contents lie back to back right after its header, so the trailer sits at
    // header end plus their summed sizes.
    const uint64_t trailerAt = set.contentOffset + content;
    std::string trailer;
    if (trailerAt + kTrailerSize > fileSize ||
        !ReadAt(fd.Get(), trailer, kTrailerSize, trailerAt)) {
      Malformed("backup set without its trailer");
    }
    FieldReader t(trailer);
    t.Magic(kEndMagic);
    const uint64_t length = t.Uint(8);
    set.checksum = t.Uint(8);
    const uint64_t position = t.Uint(4);
    // The trailer must repeat the summed file sizes and the header's position; the checksum is
    // only stored here, and comparing it is left to whoever reads the content.
    if (!t.Ok() || length != content || position != set.position) {
      Malformed("bad set trailer");
    }
    media.sets.push_back(std::move(set));
    offset = trailerAt + kTrailerSize;
  }
  // For a file holding only the media header, length is 64 and sets stays empty.
  media.length = offset;
  return media;
}

void ContentHash::Mix(uint64_t word) {
  // Each word goes to the next of four lanes in turn: XOR, multiply, then fold the high bits down.
  uint64_t& h = lanes_[lane_];
  h = (h ^ word) * 0x100000001B3ull;
  h ^= h >> 29;
  lane_ = (lane_ + 1) & 3;
}

void ContentHash::Update(const char* data, std::size_t size) {
  total_ += size;
  // First completes a partial word left by an earlier call, byte by byte, so words are formed in
  // stream order whatever the split between calls.
  while (carried_ > 0 && size > 0) {
    carry_[carried_++] = *data++;
    --size;
    if (carried_ == 8) {
      uint64_t w;
      std::memcpy(&w, carry_, 8);
      Mix(w);
      carried_ = 0;
    }
  }
  if (size == 0) {
    return;
  }
  // Single words until the next would go to lane 0, so the four-lane loop below starts in step
  // with Mix's rotation.
  while (size >= 8 && lane_ != 0) {
    uint64_t w;
    std::memcpy(&w, data, 8);
    Mix(w);
    data += 8;
    size -= 8;
  }
  // Four words at a time into the four lanes: the lanes' multiplications run side by side.
  for (; size >= 32; data += 32, size -= 32) {
    // Each group of four leaves lane_ at 0, as four Mix calls would, so the result is the same as
    // feeding every word through Mix and any split of the input gives the same Value.
    for (int lane = 0; lane < 4; ++lane) {
      uint64_t w;
      std::memcpy(&w, data + 8 * lane, 8);
      uint64_t& h = lanes_[lane];
      h = (h ^ w) * 0x100000001B3ull;
      h ^= h >> 29;
    }
  }
  while (size >= 8) {
    uint64_t w;
    std::memcpy(&w, data, 8);
    Mix(w);
    data += 8;
    size -= 8;
  }
  // Fewer than 8 bytes remain; they wait in carry_ for the next call or for Value.
  std::memcpy(carry_, data, size);
  carried_ = size;
}

// Starts from the total byte count, folds in each lane, then each carried byte singly; the
// object's state is left untouched, so Update may continue after a Value call.
uint64_t ContentHash::Value() const {
  uint64_t h = total_;
  for (uint64_t lane : lanes_) {
    h = (h ^ lane) * 0x9E3779B97F4A7C15ull;
  }
  for (std::size_t i = 0; i < carried_; ++i) {
    h = (h ^ static_cast<uint8_t>(carry_[i])) * 0x100000001B3ull;
  }
  return h ^ (h >> 31);
}

void BackupWriter::Put(const std::string& bytes) {
  // Headers and trailers go through Write too; whether they are hashed depends only on inSet_ at
  // that moment.
  Write(bytes.data(), bytes.size());
}

void BackupWriter::WriteMediaHeader(int64_t createdMs, const std::array<uint8_t, 16>& id) {
  std::string h(kMediaMagic, 8);
  PutU32(h, kFormatVersion);
  PutU32(h, kMediaHeaderSize);
  PutU64(h, static_cast<uint64_t>(createdMs));
  for (uint8_t b : id) {
    PutU8(h, b);
  }
  // Pads with zeros to the fixed header size that ReadMedia reads and checks against the stored
  // size.
  h.resize(kMediaHeaderSize, '\0');
  Put(h);
}

void BackupWriter::CopyFrom(const fs::path& existing, uint64_t bytes) {
  FileHandle in(open(existing.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.Get() < 0) {
    throw Errno(existing.string());
  }
  std::string buffer;
  // Copies in pieces of at most 1 MiB; e.g. 2.5 MiB goes as 1, 1 and 0.5 MiB.
  for (uint64_t at = 0; at < bytes;) {
    const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(1u << 20, bytes - at));
    if (!ReadAt(in.Get(), buffer, n, at)) {
      // End of file sets no errno, so a value of 0 is reported as EIO.
      throw std::system_error(errno ? errno : EIO, std::generic_category(), existing.string());
    }
    Put(buffer);
    at += n;
  }
}

void BackupWriter::BeginSet(const BackupSet& set) {
  std::string body;
  PutU32(body, set.position);
  PutU64(body, static_cast<uint64_t>(set.createdMs));
  PutU64(body, static_cast<uint64_t>(set.expiresMs));
  PutString(body, set.name);
  PutString(body, set.database);
  PutU32(body, static_cast<uint32_t>(set.files.size()));
  for (const BackupSetFile& f : set.files) {
    PutU8(body, static_cast<uint8_t>(f.type));
    PutU64(body, f.size);
    PutString(body, f.logicalName);
    PutString(body, f.physicalName);
  }
  std::string h(kSetMagic, 8);
  // The 12 covers the magic and this length field, as ReadMedia expects.
  PutU32(h, static_cast<uint32_t>(12 + body.size()));
  // Written while inSet_ is still false, so the set header is not part of the checksum.
  Put(h + body);
  // A fresh hash and count for each set, so an appended set's checksum covers only its own
  // content.
  hash_ = ContentHash();
  contentLength_ = 0;
  setPosition_ = set.position;
  inSet_ = true;
}

void BackupWriter::Write(const char* data, std::size_t size) {
  if (inSet_) {
    hash_.Update(data, size);
    contentLength_ += size;
  }
  file_.Write(data, size);
}

void BackupWriter::EndSet() {
  // Cleared first, so the trailer itself is neither hashed nor counted.
  inSet_ = false;
  std::string t(kEndMagic, 8);
  PutU64(t, contentLength_);
  PutU64(t, hash_.Value());
  PutU32(t, setPosition_);
  // Four zero bytes pad the trailer to 32.
  PutU32(t, 0);
  Put(t);
}

void BackupWriter::Commit() {
  file_.Commit();
}

}  // namespace standin
