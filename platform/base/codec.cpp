/*
 * Builds the codec parameters from the client settings file on first call, and every later call
 * returns that same copy.
 */
#include "platform/base/codec.h"

#include "platform/base/settings.h"

namespace zep::platform {

const encoding::CodecParams& codecParams() {
    // A function-local static is initialised only once, even when several threads make the first
    // call together.
    static const encoding::CodecParams params =
        encoding::codecParamsFrom(SettingsFile(kClientSettings));
    return params;
}

}  // namespace zep::platform
