#pragma once
// The ZEP:// web launch: a web page or a desktop shortcut hands ZepClient a
// "ZEP://" URL whose body hides the gateway address of a launch profile. The client
// decodes it, fetches the profile over HTTP and classifies the reply. The HTTP
// request itself (with the farm's proxy) belongs to the platform layer; this file
// holds the parts that need no network.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/encoding/scrambler.h"
#include "common/ini/ini.h"

namespace zep::session {

// Language key shown when the gateway's reply has no [RESULT] section.
inline constexpr char kZepReplyInvalidKey[] = "ZepReplyInvalid";

enum class ZepUrlStatus {
    Ok,
    NotZepProtocol,  // the text does not start with "ZEP://"
};
// The language key of the text that tells the user why the text is no web launch;
// null for Ok.
const char* zepUrlStatusKey(ZepUrlStatus status);

struct ZepUrlTarget {
    bool ok = false;
    ZepUrlStatus status = ZepUrlStatus::NotZepProtocol;
    std::string target;   // host[:port]/path?query
    std::string farmUrl;  // "http://" + target up to its first "/", or empty
};

// Checks the "ZEP://" prefix (any case), drops one trailing "/" and decodes the body
// (HexDecode, PairBase64Decode, UrlDescramble). A body that decodes to nothing still
// counts as a ZEP:// URL: the fetch then fails on the request, as it would with a
// damaged URL from a web page.
ZepUrlTarget decodeZepUrl(std::string_view url, const zep::encoding::UrlScrambleParams& params);

// "http://" (or "https://") + target + "&Computer=" + computer + "&Finger=" +
// fingerprint, with the values appended as they are.
std::string zepRequestUrl(std::string_view target, std::string_view computerName,
                          std::string_view fingerprint, bool https = false);

enum class ZepReplyKind {
    Invalid,   // no [RESULT]: show the text of messageKey (kZepReplyInvalidKey), close
    Error,     // result neither 0 nor 6: show message (MsgDesc), close
    Download,  // [DownLoad]: start the updater with downloadUrl, close
    Profile,   // the reply is the launch profile
};

struct ZepReply {
    ZepReplyKind kind = ZepReplyKind::Invalid;
    int32_t result = -1;      // [RESULT] result, default -1
    std::string msgId;        // [RESULT] MsgID, default "0"
    std::string message;      // Error: [RESULT] MsgDesc
    std::string messageKey;   // Invalid: the language key of the text to show
    std::string downloadUrl;  // Download: [DownLoad] URL
};

// Classifies a fetched reply that the caller parsed into an INI (after its code-page
// conversion).
ZepReply classifyZepReply(const zep::ini::Ini& reply);

}  // namespace zep::session
