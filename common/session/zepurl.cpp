#include "common/session/zepurl.h"

#include "common/encoding/fields.h"
#include "common/text/text.h"

namespace zep::session {

namespace {

constexpr std::string_view kScheme = "ZEP://";
constexpr char kResultSection[] = "RESULT";
constexpr char kDownloadSection[] = "DownLoad";

}  // namespace

// Only NotZepProtocol has a text; Ok falls out of the switch and gets null.
const char* zepUrlStatusKey(ZepUrlStatus status) {
    switch (status) {
        case ZepUrlStatus::NotZepProtocol:
            return "ZepNotZepProtocol";
        case ZepUrlStatus::Ok:
            break;
    }
    return nullptr;
}

ZepUrlTarget decodeZepUrl(std::string_view url, const zep::encoding::UrlScrambleParams& params) {
    ZepUrlTarget out;
    if (!text::startsWithNoCase(url, kScheme)) {
        out.status = ZepUrlStatus::NotZepProtocol;
        return out;
    }
    std::string_view body = url.substr(kScheme.size());
    if (!body.empty() && body.back() == '/') {
        body.remove_suffix(1);
    }
    out.ok = true;
    out.status = ZepUrlStatus::Ok;
    out.target = zep::encoding::DecodeZepUrlBody(body, params);
    if (const size_t slash = out.target.find('/'); slash != std::string::npos) {
        out.farmUrl = "http://" + out.target.substr(0, slash);
    }
    return out;
}

std::string zepRequestUrl(std::string_view target, std::string_view computerName,
                          std::string_view fingerprint, bool https) {
    std::string url = https ? "https://" : "http://";
    url += target;
    url += "&Computer=";
    url += computerName;
    url += "&Finger=";
    url += fingerprint;
    return url;
}

ZepReply classifyZepReply(const zep::ini::Ini& reply) {
    ZepReply out;
    if (!reply.hasSection(kResultSection)) {
        // Neither a profile nor an answer of the gateway: a proxy's or a web
        // server's page. Report it rather than ending without a window.
        out.kind = ZepReplyKind::Invalid;
        out.messageKey = kZepReplyInvalidKey;
        return out;
    }
    out.result = reply.readInt(kResultSection, "result", -1);
    out.msgId = reply.readString(kResultSection, "MsgID", "0");
    // Only 0 and 6 count as success. A missing result reads as -1 and so becomes an Error.
    if (out.result != 0 && out.result != 6) {
        out.kind = ZepReplyKind::Error;
        out.message = reply.readString(kResultSection, "MsgDesc");
        return out;
    }
    // A [DownLoad] section wins over treating the reply as a profile.
    if (reply.hasSection(kDownloadSection)) {
        out.kind = ZepReplyKind::Download;
        out.downloadUrl = reply.readString(kDownloadSection, "URL");
        return out;
    }
    out.kind = ZepReplyKind::Profile;
    return out;
}

}  // namespace zep::session
