#include "common/codepage/hanzi.h"

#include <opencc/opencc.h>

#include <memory>
#include <string>

#include "common/codepage/codepage.h"
#include "common/text/utf8.h"

#ifndef ZEP_OPENCC_DATA_DIR
#define ZEP_OPENCC_DATA_DIR "/usr/share/opencc"
#endif

namespace zep::codepage {

namespace {

using zep::text::utf8::isAscii;

class Mapper {
  public:
    // The table is looked for in OpenCC's installed data folder first: a bare name
    // would also be found in the current folder, which is the user's business.
    explicit Mapper(const std::string& config) {
        for (const std::string& candidate :
             {std::string(ZEP_OPENCC_DATA_DIR) + "/" + config, config}) {
            try {
                converter_ = std::make_unique<opencc::SimpleConverter>(candidate);
                return;
            } catch (...) {
                converter_.reset();
            }
        }
    }

    bool loaded() const { return converter_ != nullptr; }

    // OpenCC stops at a zero byte and throws on invalid UTF-8: it only ever sees
    // valid pieces between zero bytes.
    std::string map(std::string_view text) const {
        std::string valid = sanitizeUtf8(text);
        if (!converter_ || isAscii(valid)) {
            return valid;
        }
        std::string out;
        out.reserve(valid.size());
        std::string_view rest = valid;
        while (true) {
            const size_t zero = rest.find('\0');
            out.append(mapPiece(rest.substr(0, zero)));
            if (zero == std::string_view::npos) {
                break;
            }
            out.push_back('\0');
            rest.remove_prefix(zero + 1);
        }
        return out;
    }

  private:
    std::string mapPiece(std::string_view piece) const {
        if (piece.empty()) {
            return {};
        }
        try {
            return converter_->Convert(piece.data(), piece.size());
        } catch (...) {
            return std::string(piece);
        }
    }

    std::unique_ptr<opencc::SimpleConverter> converter_;
};

const Mapper& simplifier() {
    static const Mapper mapper(OPENCC_DEFAULT_CONFIG_TRAD_TO_SIMP);
    return mapper;
}

const Mapper& traditionaliser() {
    static const Mapper mapper(OPENCC_DEFAULT_CONFIG_SIMP_TO_TRAD);
    return mapper;
}

}  // namespace

std::string toSimplified(std::string_view utf8) {
    return simplifier().map(utf8);
}

std::string toTraditional(std::string_view utf8) {
    return traditionaliser().map(utf8);
}

bool hanziMappingAvailable() {
    return simplifier().loaded() && traditionaliser().loaded();
}

}  // namespace zep::codepage
