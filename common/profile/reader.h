#pragma once
// The one launch-profile reader of both deliverables: the agent reads the gateway's
// GETApplication reply with it, ZepClient the ".zep" file. Both must come to the same
// record from the same text, so every reading rule lives here; ZepClient's extra
// rules (SessionID, the remote shell path) are switched on by an option.
//
// Reading rules:
//  - every key is read with its default (Auth_Type, SessionType and App_type_mode -1,
//    other integers 0, texts empty) and texts are cut to their widths;
//  - Farmprotocol loses "/1.1" and what follows ("HTTP/1.1" reads as "HTTP");
//    FarmHost is cut at its first ":";
//  - ClientDrvType is always the reader's own local drive list: a drive list in a
//    received profile never reaches the session;
//  - Server_Address gives the server host (before the first ":", empty without one,
//    cut to 50) and port (after it, kDefaultServerPort when missing or not a number);
//  - a full remote desktop (App_type_mode 1) never runs seamless (Screen_FULL 3 reads
//    as 1) and never shares its session.
// Only the fields the profile describes are assigned (see TZEPFile); the proxy block
// and the farm's other fields stay as the caller set them.
// Nothing here keeps state: any thread may read, each into its own record.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/encoding/scrambler.h"
#include "common/ini/ini.h"
#include "common/profile/zepfile.h"

namespace zep::profile {

struct ReadOptions {
    // The ANSI code page of the profile; widths are counted in its bytes.
    int codePage = 1252;
    // This machine's local drive list (letters with drive-type digits), computed by
    // the platform layer.
    std::string localDriveList;
    // ZepClient's rules: SessionID with its default, and ZepShellPath decoded into
    // ShellProgram with the default path and the 64-bit rule.
    bool sessionClient = false;
    zep::encoding::ScrambleParams scramble;
};

// Larger texts are not launch profiles (a real one is a few kilobytes); they fail
// instead of being parsed.
inline constexpr size_t kMaxProfileBytes = 1024 * 1024;

// Reads profile bytes in the options' code page. 0, or -1 when the text could not be
// read (the record then holds what was read before the failure).
int readProfile(std::string_view ansiText, const ReadOptions& options, TZEPFile& record);

// The same from an INI whose texts are already UTF-8 (a gateway reply parsed by the
// caller after its code-page conversion).
int readProfile(const zep::ini::Ini& utf8Profile, const ReadOptions& options, TZEPFile& record);

// ZepClient's remote shell program from the ZepShellPath value: decoded (Base64, then
// the scrambler), cut at a zero byte; kDefaultZepShellPath when that leaves nothing;
// with x64 == 1 the file name becomes kZepShell64Name in the same folder.
std::string decodeShellProgram(std::string_view zepShellPath, int32_t x64, int codePage,
                               const zep::encoding::ScrambleParams& scramble);

}  // namespace zep::profile
