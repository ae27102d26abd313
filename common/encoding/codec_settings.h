#pragma once
// Where the scrambler constants come from. Every program and the farm simulator read
// them from their settings file so that a deployment can change them in one place;
// a setting that is missing or not a 16-bit value keeps the built-in default.
//
//   [Codec]
//   ScrambleStart=0xA35C
//   ScrambleMultiplier=0x6F1D
//   ScrambleAddend=0x3B87
//   UrlStart=0x7C31
//   UrlStep=0x0A4D
//
// Values are decimal, or hexadecimal with "0x" or "$".

#include "common/encoding/scrambler.h"
#include "common/ini/ini.h"

namespace zep::encoding {

struct CodecParams {
    ScrambleParams scramble;
    UrlScrambleParams url;

    friend bool operator==(const CodecParams&, const CodecParams&) = default;
};

inline constexpr char kCodecSection[] = "Codec";

CodecParams codecParamsFrom(const zep::ini::Ini& ini);

}  // namespace zep::encoding
