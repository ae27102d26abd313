// The server names files on this machine by drive paths ("C:\Docs\a.txt",
// "\\tsclient\D\x"), and the mount table decides which drives exist. Input: the
// mountinfo text up to the first NUL byte, then the server's path. Whatever the bytes:
// the drive list stays within its 50 characters, a server path maps only to a place
// inside one drive's folder (never out of it by ".."), and that place maps back to a
// server path that leads to it again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/base/drivemap.h"

namespace {

void check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

bool inside(const std::filesystem::path& path, const std::filesystem::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (p == path.end() || *p != *r) {
            return false;
        }
    }
    for (; p != path.end(); ++p) {
        if (*p == "..") {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zep::platform;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t nul = input.find('\0');
    const std::string_view mounts = input.substr(0, nul);
    const std::string_view serverPath =
        nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);

    // Every kind of drive on: the shared folder as C, removable and network mounts too.
    DriveOptions options;
    options.sharedFolder = "/tmp";
    options.mapRemovable = true;
    options.mapNetwork = true;
    options.home = "/home/u";
    const DriveMap map(options, mounts, [](const MountEntry& m) {
        return m.source.find("sd") != std::string::npos;
    });
    check(map.localDriveList().size() <= 50);
    for (const Drive& d : map.drives()) {
        check(d.letter >= 'C' && d.letter <= 'Z');
        check(map.drive(d.letter) != nullptr);
    }

    const std::filesystem::path local = map.toLocal(serverPath);
    if (local.empty()) {
        return 0;
    }
    bool found = false;
    for (const Drive& d : map.drives()) {
        found = found || inside(local, d.root);
    }
    check(found);
    const std::string remote = map.toRemote(local);
    if (!remote.empty()) {
        check(map.toLocal(remote) == local);
        check(map.toLocal(map.toTsclient(local)) == local);
    }
    return 0;
}
