#pragma once
// The challenge-response rule of the farm's USB tokens (authentication type 2): the
// token answers a challenge with the lower-case hexadecimal HMAC-SHA1 of the challenge
// text under its secret key. The client sends the answer as PWD and the challenge as
// the auth flag; the farm recomputes it with the key it keeps for the user.

#include <string>
#include <string_view>

namespace zep::sim {

std::string tokenResponse(std::string_view key, std::string_view challenge);

}  // namespace zep::sim
