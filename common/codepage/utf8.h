#pragma once
// UTF-8 sequences live in common/text/utf8.h; this header keeps the old names for code
// that has not switched its include yet.

#include "common/text/utf8.h"

namespace zep::codepage {

namespace utf8 = zep::text::utf8;

}  // namespace zep::codepage
