#pragma once
// How the agent starts the updater: the download address, then "--farm" with the
// address of the farm the download was offered by (the updater takes downloads of
// that farm only). Used for the updates at sign-in, the downloads a launch demands,
// download entries of the catalogue and their shortcuts.

#include <string>
#include <vector>

namespace zep::agent {

// Without a farm address (a shortcut of the auto farm) there is no farm to name.
inline std::vector<std::string> updaterArguments(const std::string& downloadAddress,
                                                 const std::string& farmAddress) {
    std::vector<std::string> args{downloadAddress};
    if (!farmAddress.empty()) {
        args.insert(args.end(), {"--farm", farmAddress});
    }
    return args;
}

}  // namespace zep::agent
