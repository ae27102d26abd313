#pragma once
// Comma lists as the stored files and the language tools write them: items are
// separated by commas or by blanks (any character up to and including the space);
// an item holding a blank, a comma or a double quote is written in double quotes,
// with inner quotes doubled. "a,,b" has an empty middle item; a trailing comma adds
// an empty last item; leading and trailing blanks around items are not part of them.

#include <string>
#include <string_view>
#include <vector>

namespace zep::ini {

std::vector<std::string> splitCommaList(std::string_view text);
std::string joinCommaList(const std::vector<std::string>& items);

}  // namespace zep::ini
