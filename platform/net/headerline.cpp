/*
 * Matches a header line's name by prefix in any case, and returns its value with both ends
 * trimmed.
 */
#include "platform/net/headerline.h"

#include "common/text/text.h"

namespace zep::platform {

std::optional<std::string> headerValue(std::string_view line, std::string_view name) {
    if (!text::startsWithNoCase(line, name)) {
        return std::nullopt;
    }
    return std::string(
        text::trimmedRight(text::trimmedLeft(line.substr(name.size()), text::kBlanks)));
}

}  // namespace zep::platform
