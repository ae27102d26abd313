#pragma once
// The agent's per-user farm storage:
//   <data folder>/Farms.ini            the farm list, the auto farm, display settings
//   <data folder>/<farm key>/Farm.ini  one farm: address parts, credentials, proxy
//
// Files are opened, changed and closed within each call; nothing is cached, so other
// processes of the user (the session client and the updater read a farm's proxy block)
// always see what the last call stored. Secrets (PassWord, PIN, ProxyPwd) are stored
// only in protected form; Farm.ini files are created readable by the user alone.
//
// Text values are stored as UTF-8 (files the programs write for themselves are UTF-8);
// the hex-text values are the hex digits of those bytes.
//
// Not thread-safe; the agent uses it from its user-interface thread only.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/farm/farm.h"
#include "common/farm/secretbox.h"

namespace zep::farm {

inline constexpr char kFarmsFileName[] = "Farms.ini";
inline constexpr char kFarmFileName[] = "Farm.ini";
// DefaultAppID of a farm from which nothing has been started yet.
inline constexpr char kNoAppId[] = "APP00000000";

// The display settings kept in Farms.ini, with their defaults. The settings dialog
// writes them; the main window reads them.
struct TFarmsDisplaySettings {
    bool AutoShowBoard = true;    // [AutoFarm] show the board after sign-in
    int32_t DefaultShowType = 0;  // icons 0 left, 1 top, 2 right, 3 bottom, 4 none
    int32_t SortBy = 1;           // 0 name, 1 id, 2 type
    int32_t ColorScheme = 0;      // the scheme used is this + 1
    std::string WallPaper;        // desktop picture while signed in
    std::string LoginWallPaper;   // desktop picture while signed out
    int32_t TaskTray = 2;
    bool SpdFrm = true;  // floating traffic window shown

    bool operator==(const TFarmsDisplaySettings&) const = default;
};

struct TAutoFarmEntry {
    std::string Address;
    bool AutoLogin = false;
};

class FarmStore {
  public:
    // dataDir is the per-user data folder; when empty, the file names are used as
    // they are (relative to the current folder). The box must outlive the store.
    FarmStore(std::filesystem::path dataDir, ISecretBox& secrets);

    std::filesystem::path farmsFile() const;
    // The farm's folder and file; the folder name is FarmKey(address).
    std::filesystem::path farmFolder(std::string_view address) const;
    std::filesystem::path farmFile(std::string_view address) const;

    // Fills the record from the farm's Farm.ini (creating the farm's folder when
    // missing); missing values read as their defaults. Fields the file does not hold
    // (LoginState, ClientDrvType, ...) are left as they are. Always true.
    bool loadFarm(TFarm& farm, std::string_view address) const;

    // Adds the farm's address to the farm list unless it is there already (letter
    // case ignored), then writes its Farm.ini. SessionType and AutoLogin are not
    // written. False when a file could not be written or a secret could not be
    // protected; a secret that cannot be protected keeps its stored value.
    bool saveFarm(const TFarm& farm);

    // Empties FarmList, [AutoFarm] Address and [AutoFarm] FarmName. Farm folders stay.
    bool resetFarmList();

    // The stored farm addresses, in the order added. True when there is at least one;
    // autoAddress is then set to the auto farm's address.
    bool readFarmList(std::vector<std::string>& list, std::string& autoAddress) const;

    bool storeAutoFarm(std::string_view address, bool autoLogin);
    TAutoFarmEntry readAutoFarm() const;

    // Loads the auto farm; its AutoLogin comes from Farms.ini, not from Farm.ini.
    // On any failure, and when no auto farm is set, the record is cleared to all zero
    // and the result is false.
    bool loadAutoFarm(TFarm& farm) const;

    // The farm's [ProxySet], for programs that need only the proxy block.
    TProxySettings loadProxySettings(std::string_view address) const;

    TFarmsDisplaySettings readDisplaySettings() const;
    bool writeDisplaySettings(const TFarmsDisplaySettings& settings);

  private:
    std::filesystem::path dataDir_;
    ISecretBox& secrets_;
};

}  // namespace zep::farm
