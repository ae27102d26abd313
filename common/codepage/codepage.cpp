#include "common/codepage/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <string>
#include <vector>

#include "common/text/utf8.h"

namespace zep::codepage {

namespace {

const iconv_t kNoDescriptor = reinterpret_cast<iconv_t>(-1);

enum class Direction { ToUtf8, FromUtf8 };

std::string iconvName(int codePage) {
    return "CP" + std::to_string(codePage);
}

// iconv descriptors are stateful and must not be shared between threads; opening one
// costs far more than most conversions, so each thread keeps the ones it has used.
// A code page iconv does not know is remembered as such.
class DescriptorCache {
  public:
    DescriptorCache() = default;
    DescriptorCache(const DescriptorCache&) = delete;
    DescriptorCache& operator=(const DescriptorCache&) = delete;
    ~DescriptorCache() {
        for (const Entry& entry : entries_) {
            if (entry.cd != kNoDescriptor) {
                iconv_close(entry.cd);
            }
        }
    }

    iconv_t get(int codePage, Direction direction) {
        for (const Entry& entry : entries_) {
            if (entry.codePage == codePage && entry.direction == direction) {
                return entry.cd;
            }
        }
        const std::string name = iconvName(codePage);
        const iconv_t cd = direction == Direction::ToUtf8 ? iconv_open("UTF-8", name.c_str())
                                                          : iconv_open(name.c_str(), "UTF-8");
        entries_.push_back({codePage, direction, cd});
        return cd;
    }

  private:
    struct Entry {
        int codePage;
        Direction direction;
        iconv_t cd;
    };
    std::vector<Entry> entries_;
};

DescriptorCache& threadCache() {
    thread_local DescriptorCache cache;
    return cache;
}

// The descriptor for the code page, or for 1252 when iconv does not know it.
iconv_t descriptor(int codePage, Direction direction) {
    const iconv_t cd = threadCache().get(codePage, direction);
    return cd != kNoDescriptor ? cd : threadCache().get(kWestern, direction);
}

namespace utf8 = zep::text::utf8;
using utf8::isAscii;

// Runs iconv over the whole input. Where it stops at a sequence it cannot convert,
// onStop(rest, incomplete) appends the replacement to out and returns how many input
// bytes to skip; incomplete means the input ended inside a sequence.
template <typename OnStop>
void convert(iconv_t cd, std::string_view input, std::string& out, OnStop onStop) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    char buffer[1024];
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        const size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        const int error = errno;
        out.append(buffer, static_cast<size_t>(outPtr - buffer));
        if (rc != static_cast<size_t>(-1)) {
            continue;
        }
        if (error == E2BIG) {
            continue;
        }
        size_t skip = onStop(std::string_view(in, inLeft), error == EINVAL);
        skip = skip == 0 || skip > inLeft ? inLeft : skip;
        in += skip;
        inLeft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
}

// Invalid UTF-8 input becomes one '?' per maximal invalid subpart, as if it had been
// replaced by U+FFFD first.
std::string encodeWithIconv(std::string_view utf8, int codePage) {
    std::string out;
    out.reserve(utf8.size());
    convert(descriptor(codePage, Direction::FromUtf8), utf8, out,
            [&out](std::string_view rest, bool incomplete) -> size_t {
                out.push_back('?');
                return incomplete ? rest.size() : utf8::sequenceAt(rest).length;
            });
    return out;
}

// Bytes the character takes in the code page (1 for the '?' of an unmappable one).
size_t encodedWidth(std::string_view character, int codePage) {
    if (codePage == kUtf8 || character.size() == 1) {
        return character.size();
    }
    return encodeWithIconv(character, codePage).size();
}

// Code pages whose characters never take more bytes than their UTF-8 form.
bool neverWiderThanUtf8(int codePage) {
    return codePage == kGbk || codePage == kBig5 || codePage == kShiftJis || codePage == kWestern ||
           codePage == kUtf8;
}

}  // namespace

int ansiCodePageForLanguage(int languageId) {
    switch (languageId) {
        case 2052:  // Chinese (PRC)
        case 4100:  // Chinese (Singapore)
            return kGbk;
        case 1028:  // Chinese (Taiwan)
        case 3076:  // Chinese (Hong Kong SAR)
        case 5124:  // Chinese (Macao SAR)
            return kBig5;
        case 1041:  // Japanese
            return kShiftJis;
        default:
            return kWestern;
    }
}

bool isSupportedCodePage(int codePage) {
    if (codePage == kUtf8) {
        return true;
    }
    if (codePage <= 0) {
        return false;
    }
    return threadCache().get(codePage, Direction::ToUtf8) != kNoDescriptor;
}

std::string decode(std::string_view bytes, int codePage) {
    if (codePage == kUtf8) {
        return sanitizeUtf8(bytes);
    }
    if (isAscii(bytes)) {
        return std::string(bytes);
    }
    std::string out;
    out.reserve(bytes.size() * 3 / 2 + 4);
    convert(descriptor(codePage, Direction::ToUtf8), bytes, out,
            [&out](std::string_view rest, bool incomplete) -> size_t {
                out.append(utf8::kReplacement);
                return incomplete ? rest.size() : 1;
            });
    return out;
}

std::string encode(std::string_view utf8, int codePage) {
    if (codePage == kUtf8) {
        return sanitizeUtf8(utf8);
    }
    if (isAscii(utf8)) {
        return std::string(utf8);
    }
    return encodeWithIconv(utf8, codePage);
}

std::string sanitizeUtf8(std::string_view text) {
    return utf8::sanitized(text);
}

std::string cutToWidth(std::string_view utf8, size_t maxBytes, int codePage) {
    const std::string text = sanitizeUtf8(utf8);
    if (text.size() <= maxBytes && neverWiderThanUtf8(codePage)) {
        return text;
    }
    size_t used = 0;
    size_t end = 0;
    while (end < text.size()) {
        const size_t length = utf8::sequenceAt(std::string_view(text).substr(end)).length;
        used += encodedWidth(std::string_view(text).substr(end, length), codePage);
        if (used > maxBytes) {
            break;
        }
        end += length;
    }
    return text.substr(0, end);
}

}  // namespace zep::codepage
