// Header lines come from whatever server a download address or a redirection leads
// to. Input: one line. A value is found exactly for the names the line starts with (in
// any case), is a piece of the line, and has no blanks or line ends around it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/text/text.h"
#include "platform/net/headerline.h"

namespace {

void check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

bool isSpace(char c) {
    return zep::text::kWhitespace.find(c) != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    for (const std::string_view name : {"content-disposition:", "location:"}) {
        const auto value = zep::platform::headerValue(line, name);
        check(value.has_value() == zep::text::startsWithNoCase(line, name));
        if (!value || value->empty()) {
            continue;
        }
        check(line.substr(name.size()).find(*value) != std::string_view::npos);
        check(value->front() != ' ' && value->front() != '\t');
        check(!isSpace(value->back()));
    }
    return 0;
}
