#pragma once
// A deterministic stand-in for the user's data protection, so that stored files can
// be compared byte for byte. Blobs are a marker byte and the bytes inverted; a blob
// without the marker is "not ours". protect() fails while `broken` is set.

#include <optional>
#include <string>
#include <string_view>

#include "common/farm/secretbox.h"

namespace zep::farm::testing {

class FakeSecretBox final : public ISecretBox {
  public:
    std::optional<std::string> protect(std::string_view clear) override {
        if (broken) {
            return std::nullopt;
        }
        std::string blob(1, '\xA5');
        for (const char c : clear) {
            blob.push_back(static_cast<char>(~c));
        }
        return blob;
    }
    std::optional<std::string> unprotect(std::string_view blob) override {
        if (blob.empty() || blob[0] != '\xA5') {
            return std::nullopt;
        }
        std::string clear;
        for (const char c : blob.substr(1)) {
            clear.push_back(static_cast<char>(~c));
        }
        return clear;
    }

    bool broken = false;
};

}  // namespace zep::farm::testing
