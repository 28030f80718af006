// The project's data (codepage/eucjp_ms.txt) against this machine's glibc: for every code, the
// transcoder gives what iconv gives when it decodes the bytes from CP932 into UTF-16 and encodes
// the text into EUC-JP-MS.

#include <iconv.h>

#include <cerrno>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "codepage/eucjp_transcoder.h"
#include "tests/support/hex.h"

namespace {

using codepage::EucJpTranscoder;
using test_support::Hex;

class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      throw std::runtime_error(std::string("iconv_open from ") + from + " to " + to + " failed");
    }
  }
  ~Iconv() { iconv_close(cd_); }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;

  // Converts in[0..] into out until done or an error; returns 0 or errno, with in and out moved on.
  int Convert(const char*& in, std::size_t& in_left, char*& out, std::size_t& out_left) {
    char* p = const_cast<char*>(in);
    const std::size_t result = iconv(cd_, &p, &in_left, &out, &out_left);
    in = p;
    return result == static_cast<std::size_t>(-1) ? errno : 0;
  }
  void Reset() { iconv(cd_, nullptr, nullptr, nullptr, nullptr); }

 private:
  iconv_t cd_;
};

// glibc's answer for a whole stream: CP932 into UTF-16, a byte that iconv refuses passed through
// as it is with decoding going on at the next byte, and the text into EUC-JP-MS, a character
// that it refuses as "?".
class GlibcReference {
 public:
  std::string Convert(std::string_view bytes) {
    std::string out;
    decoder_.Reset();
    const char* in = bytes.data();
    std::size_t in_left = bytes.size();
    while (in_left != 0) {
      char16_t units[256];
      char* o = reinterpret_cast<char*>(units);
      std::size_t o_left = sizeof units;
      const int error = decoder_.Convert(in, in_left, o, o_left);
      Encode(std::u16string_view(units, (sizeof units - o_left) / sizeof(char16_t)), out);
      if (error == E2BIG || error == 0) continue;
      if (error != EILSEQ && error != EINVAL) throw std::runtime_error("CP932 decoding failed");
      out += *in++;
      --in_left;
      decoder_.Reset();
    }
    return out;
  }

 private:
  void Encode(std::u16string_view text, std::string& out) {
    encoder_.Reset();
    const char* in = reinterpret_cast<const char*>(text.data());
    std::size_t in_left = text.size() * sizeof(char16_t);
    while (in_left != 0) {
      char bytes[256];
      char* o = bytes;
      std::size_t o_left = sizeof bytes;
      const int error = encoder_.Convert(in, in_left, o, o_left);
      out.append(bytes, static_cast<std::size_t>(o - bytes));
      if (error == E2BIG || error == 0) continue;
      if (error != EILSEQ) throw std::runtime_error("EUC-JP-MS encoding failed");
      out += '?';
      in += sizeof(char16_t);
      in_left -= sizeof(char16_t);
    }
  }

  Iconv decoder_{"UTF-16LE", "CP932"};
  Iconv encoder_{"EUC-JP-MS", "UTF-16LE"};
};

TEST(EucJpTableGlibcTest, EverySingleByteAsGlibc) {
  GlibcReference glibc;
  EucJpTranscoder transcoder;
  for (unsigned b = 0; b < 0x100; ++b) {
    const std::string byte(1, static_cast<char>(b));
    for (const std::string& bytes : {byte, "a" + byte + "1", "\x82\xA0" + byte, byte + byte}) {
      ASSERT_EQ(Hex(transcoder.Convert(bytes, true)), Hex(glibc.Convert(bytes))) << Hex(bytes);
    }
  }
}

TEST(EucJpTableGlibcTest, EveryBytePairAsGlibc) {
  GlibcReference glibc;
  EucJpTranscoder transcoder;
  for (unsigned code = 0; code < 0x10000; ++code) {
    const std::string pair{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    // Alone, and followed by a lead byte that the end of the stream leaves without its trail.
    for (const std::string& bytes : {pair, pair + "\x82", pair + "\xFC"}) {
      ASSERT_EQ(Hex(transcoder.Convert(bytes, true)), Hex(glibc.Convert(bytes))) << Hex(bytes);
    }
  }
}

TEST(EucJpTableGlibcTest, EveryBytePairCutBetweenItsBytesAsGlibc) {
  GlibcReference glibc;
  EucJpTranscoder transcoder;
  for (unsigned code = 0; code < 0x10000; ++code) {
    const std::string pair{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    std::string out(transcoder.Convert(pair.substr(0, 1), false));
    out += transcoder.Convert(pair.substr(1), true);
    ASSERT_EQ(Hex(out), Hex(glibc.Convert(pair))) << Hex(pair);
  }
}

}  // namespace
