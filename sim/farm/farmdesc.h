#pragma once
// The farm the simulator plays: users with their credentials, folders, applications
// with icons and launch profile values, the client version and download. Read once at
// start from the farm description file (UTF-8 INI, format in sim/README.md) and
// immutable afterwards; what changes while the farm runs lives in FarmState.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/encoding/codec_settings.h"

namespace zep::sim {

using KeyValues = std::vector<std::pair<std::string, std::string>>;

struct FarmUser {
    std::string name;  // UTF-8
    int authType = 0;
    // Lower-case MD5 hex of the password: type 0 sends exactly this, types 1 and 3 send
    // the password itself, which the gateway digests before comparing.
    std::string passwordDigest;
    std::string tokenKey;         // type 2: key bytes of the challenge-response token
    std::string oneTimePassword;  // type 3: fixed replacement; empty = new one per sign-in
    std::string pwdPolicy;        // GetPwdPolicy text, e.g. "8,1,0,1,0"
    int mustChangeMsgId = 0;      // 20..27: the sign-in answers with this MsgID
    std::string shellFault;       // how the remote shell misbehaves for this user
};

struct FarmFolder {
    std::string key;  // name after "Folder:" in the file
    std::string id;
    std::string name;
    std::string desc;
};

struct FarmApp {
    std::string id;
    std::string name;
    std::string description;
    std::string folderKey;  // empty: top level
    int appTypeMode = 0;
    int isAutoLogin = 0;
    std::string url;
    std::string appOpenFileTypes;
    std::string icoName;
    std::string iconBytes;           // .ico file, sent as IcoIco
    std::string bitmapBytes;         // .bmp file, sent as Ico
    std::vector<std::string> users;  // empty: every user may run it
    KeyValues profile;               // launch profile values given in the app section
    std::string autoLoginForm;       // UTF-8 form description, empty: none
    std::string shellFault;          // how the remote shell misbehaves for this application
    bool refuseClose = false;        // its seamless window refuses the close command
};

struct FarmDescription {
    std::string name = "Zep Farm";
    int authType = 0;
    int codePage = 936;
    int charSet = 2052;
    std::string clientVersion = "4.3.0.0";
    bool clientUpdateRequired = false;
    std::optional<std::string> downloadBytes;
    std::string downloadName;      // empty: the download carries no Content-Disposition
    std::string downloadRedirect;  // set: the download answers 302 to this address
    std::string webLaunchSecret = "zep-farmsim";
    std::string boardNotice;
    KeyValues profileDefaults;  // [Profile]: launch profile values of every application
    bool hasCodecSection = false;
    encoding::CodecParams codec;

    std::vector<FarmUser> users;
    std::vector<FarmFolder> folders;
    std::vector<FarmApp> apps;

    // User names compare without regard to ASCII letter case, as Windows accounts do.
    const FarmUser* findUser(std::string_view name) const;
    const FarmApp* findApp(std::string_view id) const;
    const FarmFolder* findFolder(std::string_view key) const;
    bool mayRun(const FarmUser& user, const FarmApp& app) const;
};

struct FarmLoad {
    std::optional<FarmDescription> farm;
    std::string error;  // why the file was refused
};

// Reads the file and every file it names (icons, download, forms: relative to the
// farm file's folder). Missing or unreadable named files, unknown auth types and
// applications in unknown folders refuse the farm: a test farm with a typo should stop
// the run rather than serve something else.
FarmLoad loadFarm(const std::filesystem::path& file);

}  // namespace zep::sim
