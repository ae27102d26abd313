#pragma once
// The per-user data protection that stored secrets go through (gateway credential,
// token PIN, proxy password). The portable core only sees this interface; the
// platform layer implements it with a key only the same user can reach.

#include <optional>
#include <string>
#include <string_view>

namespace zep::farm {

class ISecretBox {
  public:
    virtual ~ISecretBox() = default;

    // An opaque blob that only this user can turn back into the clear bytes; nullopt
    // when no key can be had (nothing is stored then, and never the clear bytes).
    virtual std::optional<std::string> protect(std::string_view clear) = 0;
    // The clear bytes, or nullopt when the blob is damaged, forged or made with a key
    // this user does not have.
    virtual std::optional<std::string> unprotect(std::string_view blob) = 0;
};

// The stored form of a protected secret: the blob as hex text (upper-case digits).
// The empty secret is stored as an empty value, so that a farm without a PIN or
// password needs no key at all. nullopt when the box cannot protect.
std::optional<std::string> protectToText(ISecretBox& box, std::string_view clear);

// Reverses protectToText. Anything that is not the hex text of a blob this user can
// unprotect reads as empty.
std::string unprotectText(ISecretBox& box, std::string_view stored);

}  // namespace zep::farm
