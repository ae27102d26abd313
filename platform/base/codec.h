#pragma once
// The scrambler constants of this installation, read once from ZepClient.ini
// (section [Codec]) through the settings layers; built-in defaults otherwise.

#include "common/encoding/codec_settings.h"

namespace zep::platform {

// Read on first use and kept for the life of the process. Thread-safe.
const encoding::CodecParams& codecParams();

}  // namespace zep::platform
