#pragma once
// The Chinese text conversions of the peer boundary, all with UTF-8 inside.
//
// The Windows client converted peer text into its own ANSI code page and back, and
// chose the conversion by assuming that code page: with "CodeConversion" 1 it took
// window titles as Big5 and made Simplified GBK of them for a GBK desktop, and made
// Traditional Big5 of the GBK text its input method produced. Here the desktop side
// is always UTF-8, so each conversion keeps only what it says about the peer's side:
// which code page the peer's bytes are in, and which script the text is mapped to on
// the way. The mapping happens on the UTF-8 side, which is equivalent to mapping
// inside GBK as the Windows steps did, except that characters GBK cannot hold are no
// longer lost before the mapping.
//
// Nothing here throws; undecodable bytes become U+FFFD and characters the target
// code page lacks become '?' (see codepage.h).

#include <string>
#include <string_view>

namespace zep::codepage {

// Names and descriptions of the application catalogue from the gateway.
// serverCharset: the gateway's character set (language id, 2052 when it sent none);
// languageCharset: the [FONT] charset of the user's language file (2052 by default).
//  - gateway 1028, language 2052: the text is Big5, shown in Simplified characters
//    (Windows: 950 -> 936, then mapped to simplified);
//  - gateway 2052, language 1028: the text is GBK, shown in Traditional characters
//    (Windows: mapped to traditional inside 936, then 936 -> 950);
//  - otherwise the text is in the system ANSI code page and is only decoded
//    (Windows: kept as it is).
std::string decodeCatalogueText(std::string_view bytes, int serverCharset, int languageCharset,
                                int ansiCodePage);

// Both below are rows of the session text table (sessiontext.h).
// Titles of remote windows, by ZepClient.ini [Local Property] "CodeConversion":
//  1: the title is Big5 and is shown in Simplified characters (Windows: 950 -> 936,
//     then mapped to simplified);
//  2, 3: the title is GBK and is shown in Traditional characters (Windows: mapped to
//     traditional inside 936, then 936 -> 950);
//  otherwise: the title is in the system ANSI code page and is only decoded.
std::string decodeTitle(std::string_view bytes, int codeConversion, int ansiCodePage);

// Input-method text for the server, by the same "CodeConversion" value:
//  1: the server wants Traditional Big5 (Windows: local GBK mapped to traditional,
//     then 936 -> 950);
//  2: the server wants Simplified GBK (Windows: local Big5 950 -> 936, then mapped to
//     simplified);
//  3: the server wants GBK, characters unmapped (Windows: 950 -> 936);
//  otherwise: the text goes in the system ANSI code page.
std::string encodeImeText(std::string_view utf8, int codeConversion, int ansiCodePage);

}  // namespace zep::codepage
