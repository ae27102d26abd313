/*
 * Reads the five scrambler constants from the Codec section of a settings file. Each one passes a
 * range check that falls back to the built-in default taken from the parameter structs.
 */
#include "common/encoding/codec_settings.h"

#include <cstdint>

namespace zep::encoding {

namespace {

std::uint16_t read16(const zep::ini::Ini& ini, const char* key, std::uint16_t def) {
    const std::int32_t value = ini.readInt(kCodecSection, key, def);
    // Values outside 0..65535, such as 70000 or -1, give the default rather than being truncated
    // to 16 bits.
    if (value < 0 || value > 0xFFFF) {
        return def;
    }
    return static_cast<std::uint16_t>(value);
}

}  // namespace

CodecParams codecParamsFrom(const zep::ini::Ini& ini) {
    const CodecParams defaults;
    CodecParams params;
    params.scramble.start = read16(ini, "ScrambleStart", defaults.scramble.start);
    params.scramble.multiplier = read16(ini, "ScrambleMultiplier", defaults.scramble.multiplier);
    params.scramble.addend = read16(ini, "ScrambleAddend", defaults.scramble.addend);
    params.url.start = read16(ini, "UrlStart", defaults.url.start);
    params.url.step = read16(ini, "UrlStep", defaults.url.step);
    return params;
}

}  // namespace zep::encoding
