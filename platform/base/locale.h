#pragma once
// The system default language as a Windows language id, and the system ANSI code
// page derived from it: what the peers take as the client's language and the code
// page of the text exchanged with them.

#include <string_view>

#include "common/ini/ini.h"

namespace zep::platform {

// The language id of a POSIX locale name such as "zh_CN.UTF-8", "de_AT@euro" or
// "C". Known language and territory pairs map to their own id; other territories
// fall back to the language's primary id ("de_AT" -> 1031); "C", "POSIX", an empty
// name and unknown languages give 1033 (English).
int languageIdForLocale(std::string_view locale);

// The language of this process's messages: the first non-empty of LC_ALL,
// LC_MESSAGES and LANG.
int systemLanguageId();

// The ANSI code page: ZepClient.ini [Local Property] "AnsiCodePage" when it names a
// code page the converters know, else the one of the language.
int ansiCodePageFor(const ini::Ini& clientSettings, int languageId);

// ansiCodePageFor() of this process's ZepClient.ini and language, worked out at the
// first call and kept for the life of the process (every peer text goes through it).
int systemAnsiCodePage();

}  // namespace zep::platform
