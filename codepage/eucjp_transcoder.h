#pragma once
// Code page 932 (Windows Shift_JIS) straight into EUC-JP-MS (EUC-JP with the Windows vendor
// rows), from the project's data (codepage/eucjp_ms.txt, which scripts/generate-eucjp-data made
// from glibc's iconv), so that every platform writes the same bytes. No operating-system calls.

#include <string>
#include <string_view>

#include "codepage/lead_byte_carrier.h"

namespace codepage {

// Converts a code page 932 byte stream that arrives in chunks cut at arbitrary places. The
// bytes are those of decoding the whole stream with glibc's "CP932" and encoding it with its
// "EUC-JP-MS": a character becomes its 1 to 3 EUC-JP-MS bytes (a character that EUC-JP-MS cannot
// hold becomes "?"), and a byte that is not part of a valid sequence passes through unchanged,
// decoding going on at the next byte. Examples: "a\x82\xA0" gives "a\xA4\xA2", "\xB1" (half-width
// katakana) gives "\x8E\xB1", "\xFF" and "\x82\x20" stay as they are.
class EucJpTranscoder {
 public:
  // The bytes of chunk in EUC-JP-MS, valid until the next call. A lead byte at the end of chunk is
  // held back for the next call; with last set it is converted as an invalid byte instead, and
  // the next call starts a new stream. Example: Convert("a\x82", false) gives "a", then
  // Convert("\xA0", true) gives "\xA4\xA2".
  std::string_view Convert(std::string_view chunk, bool last);

 private:
  std::string out_;  // reused from call to call
  LeadByteCarrier carrier_;
};

}  // namespace codepage
