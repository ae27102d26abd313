#include "common/session/launcharg.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "common/text/text.h"

namespace zep::session {

namespace {

constexpr std::string_view kOpenSwitch = "/open";
// A shortcut file is a line or two; anything much larger is not one.
constexpr std::uintmax_t kMaxLaunchFileBytes = 1024 * 1024;

// Where the "/open" switch stands as an argument of its own: at the start or after a
// blank, and followed by a blank or the end. "/open" inside a path
// ("/home/u/opener/a.qvt") is part of that path.
size_t findOpenSwitch(std::string_view arg) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    for (size_t at = arg.find(kOpenSwitch); at != std::string_view::npos;
         at = arg.find(kOpenSwitch, at + 1)) {
        const size_t end = at + kOpenSwitch.size();
        if ((at == 0 || blank(arg[at - 1])) && (end == arg.size() || blank(arg[end]))) {
            return at;
        }
    }
    return std::string_view::npos;
}

std::string withoutCrLf(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            ++i;
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

}  // namespace

LaunchFiles realLaunchFiles() {
    LaunchFiles files;
    files.isFile = [](const std::string& path) {
        std::error_code ec;
        return !path.empty() && std::filesystem::is_regular_file(path, ec);
    };
    files.readText = [](const std::string& path) -> std::optional<std::string> {
        std::error_code ec;
        const auto size = std::filesystem::file_size(path, ec);
        if (ec || size > kMaxLaunchFileBytes) {
            return std::nullopt;
        }
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            return std::nullopt;
        }
        std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (in.bad()) {
            return std::nullopt;
        }
        return text;
    };
    return files;
}

std::string joinArguments(const std::vector<std::string>& args) {
    std::string joined;
    for (size_t i = 0; i < args.size(); ++i) {
        if (i > 0) {
            joined += ' ';
        }
        joined += args[i];
    }
    return std::string(text::trimmedControls(joined));
}

LaunchArg resolveLaunchArg(std::string_view launchArg, const LaunchFiles& files) {
    LaunchArg result;
    std::string arg(text::trimmedControls(launchArg));
    if (arg.empty()) {
        return result;
    }
    if (text::endsWithNoCase(arg, ".zep") && files.isFile(arg)) {
        result.kind = LaunchKind::Profile;
        result.profilePath = arg;
        return result;
    }
    if (const size_t at = findOpenSwitch(arg); at != std::string::npos) {
        // One separator character follows the switch; the document is what remains.
        const size_t docStart = at + kOpenSwitch.size() + 1;
        if (docStart < arg.size()) {
            result.openDocument =
                std::string(text::trimmedControls(std::string_view(arg).substr(docStart)));
        }
        arg = std::string(text::trimmedControls(std::string_view(arg).substr(0, at)));
        result.openDocumentMissing =
            !result.openDocument.empty() && !files.isFile(result.openDocument);
    }
    result.kind = LaunchKind::Url;
    if (text::endsWithNoCase(arg, ".qvt") && files.isFile(arg)) {
        // An unreadable shortcut leaves nothing to fetch; the fetch then reports it.
        result.url = withoutCrLf(files.readText(arg).value_or(std::string()));
    } else {
        result.url = arg;
    }
    return result;
}

std::string tsclientPath(std::string_view localWindowsPath) {
    std::string path = "\\\\tsclient\\";
    const size_t at = localWindowsPath.find(":\\");
    if (at == std::string_view::npos) {
        path.append(localWindowsPath);
    } else {
        path.append(localWindowsPath.substr(0, at));
        path.push_back('\\');
        path.append(localWindowsPath.substr(at + 2));
    }
    return path;
}

}  // namespace zep::session
