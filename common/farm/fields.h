#pragma once
// Width rules of the farm record's text fields. A field holds at most its width in
// bytes of the system ANSI code page (see width:: in farm.h); a longer value is cut
// when it is put into the field, never in the middle of a character.

#include <cstddef>
#include <string>
#include <string_view>

#include "common/farm/farm.h"

namespace zep::farm {

// The code page the widths are counted in. Programs set it once at start, before any
// farm is loaded, from the platform's system ANSI code page; until then it is 1252.
// Thread-safe.
void setFieldCodePage(int codePage);
int fieldCodePage();

// The longest prefix of the UTF-8 text that fits width bytes in the code page.
// Invalid UTF-8 comes back as U+FFFD.
std::string cutText(std::string_view utf8, size_t width, int codePage);
std::string cutText(std::string_view utf8, size_t width);  // in fieldCodePage()

// Cuts every text field to its width (PIN has none). Loading cuts what it reads; a
// caller that fills fields from user input or gateway replies calls this before the
// record goes anywhere.
void cutToWidths(TProxySettings& proxy);
void cutToWidths(TFarm& farm);

}  // namespace zep::farm
