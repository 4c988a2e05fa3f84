/*
 * Converts text between GBK bytes, UTF-16 and UTF-8. GBK goes through iconv, with one thread_local
 * descriptor per direction created at first use in each thread; ASCII bypasses it. Bytes that
 * iconv rejects become lone surrogates on the way in and return as the same bytes on the way out.
 * UTF-8 and UTF-16 are coded by hand and use U+FFFD for bad input; Utf8ToAnsi and AnsiToUtf8 chain
 * the two steps. AnsiCharLength and AnsiSameText step over GBK characters by byte ranges alone,
 * without iconv.
 */
#include "CodePage.h"

#include <iconv.h>

#include <cerrno>
#include <stdexcept>

namespace {

constexpr char16_t kEscapeBase = 0xDC00;  // lone surrogates U+DC80..U+DCFF carry raw bytes
constexpr char16_t kReplacement = 0xFFFD;

// One iconv descriptor per direction and thread: iconv_t keeps shift state and must not be
// shared between threads.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      // The converters are thread_local, so after this throws, the thread's next use tries
      // iconv_open again.
      throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
    }
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts as much of [in, in+inLeft) as it can, appending to out. Returns the errno of the
  // stop (0 when everything was converted) and leaves in/inLeft at the first byte not taken.
  int Convert(const char*& in, size_t& inLeft, std::string& out) {
    // Shift state is reset on each call, so a conversion that stopped mid-character leaves nothing
    // behind for the next one.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char buffer[1024];
    while (inLeft > 0) {
      char* outPtr = buffer;
      size_t outLeft = sizeof buffer;
      size_t rc = iconv(cd_, const_cast<char**>(&in), &inLeft, &outPtr, &outLeft);
      int err = rc == static_cast<size_t>(-1) ? errno : 0;  // before append can touch errno
      out.append(buffer, static_cast<size_t>(outPtr - buffer));
      // E2BIG only means the buffer is full: its output is kept and the loop goes on. Any other
      // errno stops with in at the byte that was not taken.
      if (err != 0 && err != E2BIG)
        return err;
    }
    return 0;
  }

 private:
  iconv_t cd_;
};

Converter& GbkToUtf16() {
  thread_local Converter c("UTF-16LE", "CP936");
  return c;
}
Converter& Utf16ToGbk() {
  thread_local Converter c("CP936", "UTF-16LE");
  return c;
}

// Pairs are read little-endian; an odd trailing byte is dropped.
void AppendUtf16Bytes(std::string_view bytes, WideString& out) {
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    out.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                        (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
}

bool IsHighSurrogate(char16_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char16_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

}  // namespace

// A run of high bytes goes to iconv together with the byte after it. For example, lead byte 0x81
// followed by "A" (0x41) is one chunk, because 0x41 is a valid trail byte.
WideString AnsiToWide(std::string_view text) {
  WideString out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    // ASCII needs no converter; most texts are mostly ASCII.
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out.push_back(c);
      ++i;
      continue;
    }
    size_t start = i;
    while (i < text.size() && static_cast<unsigned char>(text[i]) >= 0x80)
      ++i;
    // A run of high bytes; ASCII after a GBK lead byte can be a trail byte, so take one more.
    if (i < text.size())
      ++i;
    const char* in = text.data() + start;
    size_t inLeft = i - start;
    std::string bytes;
    while (inLeft > 0) {
      // On a stop, the output so far is flushed and the offending byte is escaped or kept as
      // ASCII, and conversion resumes one byte later. For example, a lone 0xFF becomes U+DCFF.
      int err = GbkToUtf16().Convert(in, inLeft, bytes);
      if (err == 0)
        break;
      AppendUtf16Bytes(bytes, out);
      bytes.clear();
      auto bad = static_cast<unsigned char>(*in);
      out.push_back(bad >= 0x80 ? static_cast<char16_t>(kEscapeBase + bad) : bad);
      ++in;
      --inLeft;
    }
    AppendUtf16Bytes(bytes, out);
  }
  return out;
}

AnsiString WideToAnsi(std::u16string_view text) {
  AnsiString out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    char16_t c = text[i];
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    // Only U+DC80..U+DCFF stand for bytes. U+DC00..U+DC7F fall through to "?" as lone surrogates.
    if (c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF) {
      out.push_back(static_cast<char>(c - kEscapeBase));
      ++i;
      continue;
    }
    size_t units = 1;
    // A surrogate pair goes to iconv as four bytes, so a character outside the BMP converts, or
    // becomes "?", as one unit.
    if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      units = 2;
    } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
      out.push_back('?');
      ++i;
      continue;
    }
    std::string utf16;
    for (size_t k = 0; k < units; ++k) {
      utf16.push_back(static_cast<char>(text[i + k] & 0xFF));
      utf16.push_back(static_cast<char>(text[i + k] >> 8));
    }
    const char* in = utf16.data();
    size_t inLeft = utf16.size();
    std::string bytes;
    if (Utf16ToGbk().Convert(in, inLeft, bytes) == 0) {
      out.append(bytes);
    } else {
      out.push_back('?');
    }
    i += units;
  }
  return out;
}

// Worked example: the pair D83D DE00 gives cp = 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is
// written as the four bytes F0 9F 98 80.
std::string WideToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i])) {
      cp = kReplacement;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

WideString Utf8ToWide(std::string_view utf8) {
  WideString out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    auto b = static_cast<unsigned char>(utf8[i]);
    size_t extra = 0;
    char32_t cp = b;
    bool ok = true;
    if (b >= 0x80) {
      if ((b & 0xE0) == 0xC0) {
        extra = 1, cp = b & 0x1F;
      } else if ((b & 0xF0) == 0xE0) {
        extra = 2, cp = b & 0x0F;
      } else if ((b & 0xF8) == 0xF0) {
        extra = 3, cp = b & 0x07;
      } else {
        ok = false;
      }
    }
    // A multi-byte lead needs i + extra < size. For example, a lone C3 at the end gives 1 >= 1 and
    // is rejected. The extra term makes the check always pass for ASCII.
    if (ok && i + extra >= utf8.size() + (extra == 0 ? 1 : 0))
      ok = false;
    for (size_t k = 1; ok && k <= extra; ++k) {
      auto t = static_cast<unsigned char>(utf8[i + k]);
      ok = (t & 0xC0) == 0x80;
      cp = (cp << 6) | (t & 0x3F);
    }
    static constexpr char32_t kShortest[] = {0, 0x80, 0x800, 0x10000};
    // This rejects overlong forms, values past U+10FFFF and encoded surrogates. For example, C0 80
    // gives cp 0, which is below 0x80, so it is replaced.
    if (ok && (cp < kShortest[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
      ok = false;
    // Each failure emits one U+FFFD and moves on by a single byte. For example, E2 82 41 gives
    // U+FFFD (the third byte is no continuation), then U+FFFD for the lone 82, then "A".
    if (!ok) {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += extra + 1;
  }
  return out;
}

AnsiString Utf8ToAnsi(std::string_view utf8) {
  return WideToAnsi(Utf8ToWide(utf8));
}

std::string AnsiToUtf8(std::string_view text) {
  return WideToUtf8(AnsiToWide(text));
}

size_t AnsiCharLength(std::string_view text, size_t index) {
  auto lead = static_cast<unsigned char>(text[index]);
  if (lead < 0x81 || lead > 0xFE || index + 1 >= text.size())
    return 1;
  auto trail = static_cast<unsigned char>(text[index + 1]);
  return trail >= 0x40 && trail <= 0xFE && trail != 0x7F ? 2 : 1;
}

// Both texts must split into characters at the same offsets. A double-byte character must match
// exactly, and only single bytes fold ASCII case.
bool AnsiSameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  size_t i = 0;
  while (i < a.size()) {
    size_t n = AnsiCharLength(a, i);
    if (n != AnsiCharLength(b, i))
      return false;
    if (n == 2 ? a.compare(i, 2, b, i, 2) != 0 : fold(a[i]) != fold(b[i]))
      return false;
    i += n;
  }
  return true;
}
