#pragma once
// One header line of an HTTP answer, as the download's header callback sees it
// ("Name: value" with its CR LF). Outside input: any bytes may arrive here.

#include <optional>
#include <string>
#include <string_view>

namespace zep::platform {

// The value of the line when its name is `name` (lower case, with the colon; the
// line's name in any case), without the blanks before it and the white space after
// it; nullopt for a line of another name.
std::optional<std::string> headerValue(std::string_view line, std::string_view name);

}  // namespace zep::platform
