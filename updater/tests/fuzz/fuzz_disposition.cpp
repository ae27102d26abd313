// The name of a downloaded file comes from the download server's Content-Disposition
// header. Input: the header value. Whatever the server sends, the chain from header
// to file name gives one plain name (valid UTF-8, no separators, no control
// characters, not "." or "..") that stays in the download folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/text/utf8.h"
#include "updater/rules.h"

namespace {

void check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zep::updater;
    const std::string_view header(reinterpret_cast<const char*>(data), size);
    const std::optional<std::string> sent = dispositionFileName(header);
    if (sent) {
        check(!sent->empty());
        if (const std::optional<std::string> name = safeDownloadName(*sent)) {
            check(!name->empty() && *name != "." && *name != "..");
            check(name->find_first_of("/\\") == std::string::npos);
            check(zep::text::utf8::sanitized(*name) == *name);
            for (const char c : *name) {
                check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
            }
        }
    }
    const std::filesystem::path temporary = "/tmp/zep-download/part.tmp";
    if (const auto final = finalNameFor(temporary, header)) {
        check(final->parent_path() == temporary.parent_path());
        check(final->filename() != ".." && final->filename() != ".");
    }
    return 0;
}
