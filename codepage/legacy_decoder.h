#pragma once
// Decodes legacy (code page 932) bytes that arrive in chunks cut at arbitrary places.

#include <string>
#include <string_view>

#include "codepage/lead_byte_carrier.h"

namespace codepage {

// Example: Decode("a\x82", false, out) appends u"a"; Decode("\xA0", true, out) then appends
// u"\u3042". The text is the same as FromLegacyBytes of the whole stream.
class LegacyDecoder {
 public:
  // Appends the text of chunk to out. A lead byte at the end of chunk is held back for the next
  // call; with last set it is decoded as an invalid byte instead, and the next call starts a new
  // stream.
  void Decode(std::string_view chunk, bool last, std::u16string& out);

 private:
  LeadByteCarrier carrier_;
};

}  // namespace codepage
