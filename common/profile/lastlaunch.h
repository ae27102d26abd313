#pragma once
// The last-launch records: at every profile write the agent notes what it launched in
// two "DefaultFarm.ini" files, one in the per-user data folder and one beside the
// profile in the farm's folder. Nothing reads them back; they are kept for the people
// who look after a machine.
//
// Data folder file: section "tAddress" with the [Farm] keys of the profile, and the
// sections "Session" + A, "Application" + A and "Server" + A with the keys of those
// profile sections, where A is the launch farm address (launchFarmAddress()). Farm
// folder file: section "ProxySet" + A with the current farm's proxy block. Keys are
// written one by one, so other sections of the files stay.
//
// Secrets (PassWord, Login_PassWord, ProxyPwd) go through the caller's protector and
// are written only in its protected form: never in clear, and empty when the
// protector gives nothing. Runs on the thread that owns the INI objects.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "common/farm/farm.h"
#include "common/ini/ini.h"
#include "common/profile/zepfile.h"

namespace zep::profile {

inline constexpr char kLastLaunchFileName[] = "DefaultFarm.ini";
inline constexpr char kLastFarmSection[] = "tAddress";

// The stored form of a secret (the per-user protected blob as hex text), or empty
// when the secret cannot be protected.
using ProtectSecret = std::function<std::string(std::string_view clear)>;

// Farmprotocol + "://" + FarmHost + ":" + FarmPort of the launch record.
std::string launchFarmAddress(const TZEPFile& record);

// Writes both records; false when any write failed (the others are still written).
bool writeLastLaunchRecords(const TZEPFile& record, const zep::farm::TFarm& currentFarm,
                            zep::ini::Ini& dataFolderFile, zep::ini::Ini& farmFolderFile,
                            const ProtectSecret& protect);

// The same into kLastLaunchFileName of the two folders; files that do not exist yet
// are created readable by their owner only.
bool writeLastLaunchRecords(const TZEPFile& record, const zep::farm::TFarm& currentFarm,
                            const std::filesystem::path& dataFolder,
                            const std::filesystem::path& farmFolder, const ProtectSecret& protect);

}  // namespace zep::profile
