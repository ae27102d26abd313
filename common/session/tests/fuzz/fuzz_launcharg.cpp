// The command line comes from desktop shortcuts, web pages (a .zep or .qvt file handed
// over by the browser) and whoever starts the client. Input: the launch argument up to
// the first newline, the text of any shortcut file after it. A path counts as an
// existing file unless it holds '!'; a shortcut is unreadable when its text holds '#'.
// Whatever the bytes: a profile is only ever an existing ".zep" path, "/open" is taken
// only as an argument of its own, every result is a piece of what was given, and the
// tsclient form keeps the whole path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "common/session/launcharg.h"
#include "common/text/text.h"

namespace {

void check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// "/open" as an argument of its own somewhere in the text.
bool hasOpenSwitch(std::string_view text) {
    for (size_t at = text.find("/open"); at != std::string_view::npos;
         at = text.find("/open", at + 1)) {
        const size_t end = at + 5;
        if ((at == 0 || isBlank(text[at - 1])) && (end == text.size() || isBlank(text[end]))) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zep::session;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t newline = input.find('\n');
    const std::string_view arg = input.substr(0, newline);
    const std::string_view shortcut =
        newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);

    LaunchFiles files;
    files.isFile = [](const std::string& path) {
        return !path.empty() && path.find('!') == std::string::npos;
    };
    files.readText = [shortcut](const std::string&) -> std::optional<std::string> {
        if (shortcut.find('#') != std::string_view::npos) {
            return std::nullopt;
        }
        return std::string(shortcut);
    };

    const LaunchArg result = resolveLaunchArg(arg, files);
    switch (result.kind) {
        case LaunchKind::None:
            check(result.url.empty() && result.profilePath.empty() && result.openDocument.empty());
            break;
        case LaunchKind::Profile:
            check(zep::text::endsWithNoCase(result.profilePath, ".zep"));
            check(files.isFile(result.profilePath));
            check(arg.find(result.profilePath) != std::string_view::npos);
            check(result.openDocument.empty() && result.url.empty());
            break;
        case LaunchKind::Url:
            check(result.profilePath.empty());
            // Either a piece of the argument or what is left of the shortcut's text.
            check(arg.find(result.url) != std::string_view::npos ||
                  result.url.size() <= shortcut.size());
            break;
    }
    if (!result.openDocument.empty()) {
        check(result.kind == LaunchKind::Url);
        check(hasOpenSwitch(zep::text::trimmedControls(arg)));
        check(arg.find(result.openDocument) != std::string_view::npos);
        check(result.openDocumentMissing == !files.isFile(result.openDocument));
    } else {
        check(!result.openDocumentMissing);
    }

    const std::string remote = tsclientPath(arg);
    const size_t colon = arg.find(":\\");
    check(remote.rfind("\\\\tsclient\\", 0) == 0);
    check(remote.size() == arg.size() + 11 - (colon == std::string_view::npos ? 0 : 1));
    return 0;
}
