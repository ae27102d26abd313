// ZEP:// URLs come from web pages and shortcut files, replies from whatever answers
// at the decoded address. Input: the URL up to the first newline, the reply after it.
// Decoding never fails but for the scheme, a decoded target encodes back to itself,
// the reply's kind agrees with its result, and language-text formatting of any text
// stays bounded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/encoding/fields.h"
#include "common/ini/ini.h"
#include "common/session/usertext.h"
#include "common/session/zepurl.h"

namespace {

void check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zep::session;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t newline = input.find('\n');
    const std::string_view url = input.substr(0, newline);
    const std::string_view reply =
        newline == std::string_view::npos ? std::string_view{} : input.substr(newline + 1);

    const zep::encoding::UrlScrambleParams params;
    const ZepUrlTarget target = decodeZepUrl(url, params);
    bool scheme = url.size() >= 6;
    for (size_t i = 0; scheme && i < 6; ++i) {
        const char c = url[i];
        scheme = (c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c) == "ZEP://"[i];
    }
    check(target.ok == scheme);
    if (target.ok) {
        check(target.status == ZepUrlStatus::Ok);
        check(zep::encoding::DecodeZepUrlBody(
                  zep::encoding::EncodeZepUrlBody(target.target, params), params) == target.target);
        check(target.farmUrl.empty() || target.farmUrl.rfind("http://", 0) == 0);
        check(target.farmUrl.empty() == (target.target.find('/') == std::string::npos));
    } else {
        check(target.status == ZepUrlStatus::NotZepProtocol);
    }

    const ZepReply r = classifyZepReply(zep::ini::IniDoc(reply));
    switch (r.kind) {
        case ZepReplyKind::Invalid:
            check(r.messageKey == kZepReplyInvalidKey);
            break;
        case ZepReplyKind::Error:
            check(r.result != 0 && r.result != 6);
            break;
        case ZepReplyKind::Download:
        case ZepReplyKind::Profile:
            check(r.result == 0 || r.result == 6);
            break;
    }

    const std::string formatted =
        formatText(reply, {int64_t{-7}, std::string(url), int64_t{0x7FFFFFFF}});
    check(formatted.size() <= reply.size() * (1024 + url.size() + 16) + 16);
    return 0;
}
