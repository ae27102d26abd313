#pragma once
// Hexadecimal text lives in common/text/hex.h; this header keeps the old names for
// code that has not switched its include yet.

#include "common/text/hex.h"

namespace zep::encoding {

using zep::text::HexDecode;
using zep::text::HexDecodeBytes;
using zep::text::HexDecodeExact;
using zep::text::HexDigitValue;
using zep::text::HexEncode;

}  // namespace zep::encoding
