/*
 * Writes the last-launch records key by key. Each profile section goes into the data-folder INI
 * under a name built from the launch farm address, and the current farm's proxy settings go into
 * the farm-folder INI. A RecordWriter performs every write: it swaps secret values for the
 * protector's output and remembers whether any write failed. The path overload opens both files
 * owner-only and hands them to the INI overload.
 */
#include "common/profile/lastlaunch.h"

#include "common/profile/writer.h"

namespace zep::profile {
namespace {

// Only these three exact key names are secrets, and the comparison is case-sensitive.
bool isSecret(std::string_view key) {
    return key == "PassWord" || key == "Login_PassWord" || key == "ProxyPwd";
}

class RecordWriter {
  public:
    explicit RecordWriter(const ProtectSecret& protect) : protect_(protect) {}

    void put(zep::ini::Ini& file, std::string_view section, std::string_view key,
             std::string_view value) {
        // A secret is stored as the protector's output, or as empty text when no protector was
        // given, so its clear value never reaches the file.
        const std::string stored =
            isSecret(key) ? (protect_ ? protect_(value) : std::string()) : std::string(value);
        // The write is placed before "&& ok_" so it still runs after an earlier failure, and one
        // failure keeps ok_ false for the rest.
        ok_ = file.writeString(section, key, stored) && ok_;
    }

    bool ok() const { return ok_; }

  private:
    // Holds a reference, so the protector must outlive the writer; here both belong to the same
    // call.
    const ProtectSecret& protect_;
    bool ok_ = true;
};

}  // namespace

std::string launchFarmAddress(const TZEPFile& record) {
    return record.Farm.Farmprotocol + "://" + record.Farm.FarmHost + ":" +
           std::to_string(record.Farm.FarmPort);
}

bool writeLastLaunchRecords(const TZEPFile& record, const zep::farm::TFarm& currentFarm,
                            zep::ini::Ini& dataFolderFile, zep::ini::Ini& farmFolderFile,
                            const ProtectSecret& protect) {
    const std::string address = launchFarmAddress(record);
    RecordWriter w(protect);
    for (const ProfileSection& section : profileSections(record)) {
        const std::string name =
            section.name == "Farm" ? std::string(kLastFarmSection) : section.name + address;
        for (const auto& [key, value] : section.values) {
            w.put(dataFolderFile, name, key, value);
        }
    }
    const std::string proxySection = "ProxySet" + address;
    const zep::farm::TProxySettings& proxy = currentFarm.Proxy;
    // Integers are stored as decimal text. ProxyPwd below goes through the secret rule like the
    // profile's passwords.
    w.put(farmFolderFile, proxySection, "ProxyType", std::to_string(proxy.ProxyType));
    w.put(farmFolderFile, proxySection, "ProxyServer", proxy.ProxyServer);
    w.put(farmFolderFile, proxySection, "ProxyPort", std::to_string(proxy.ProxyPort));
    w.put(farmFolderFile, proxySection, "ProxyUser", proxy.ProxyUser);
    w.put(farmFolderFile, proxySection, "ProxyPwd", proxy.ProxyPwd);
    return w.ok();
}

bool writeLastLaunchRecords(const TZEPFile& record, const zep::farm::TFarm& currentFarm,
                            const std::filesystem::path& dataFolder,
                            const std::filesystem::path& farmFolder, const ProtectSecret& protect) {
    constexpr auto ownerOnly =
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
    zep::ini::IniFile dataFile(dataFolder / kLastLaunchFileName, ownerOnly);
    zep::ini::IniFile farmFile(farmFolder / kLastLaunchFileName, ownerOnly);
    // Both IniFile objects live until this call returns.
    return writeLastLaunchRecords(record, currentFarm, dataFile, farmFile, protect);
}

}  // namespace zep::profile
