/*
 * Tests decideTrust together with its effect downstream. For each launch origin it checks the
 * verdict and the devices makeConnectPlan then hands the session's host. Other tests cover
 * requestedRedirections, farm key parsing by farmEndpointOf and findStoredFarm, and the request
 * URL of a web launch. Every test shares one stored farm list, and profile-file origins are built
 * for the user kUser.
 */
#include "common/session/trust.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/session/connectplan.h"

namespace zep::session {
namespace {

using zep::profile::TZEPFile;

// The user running the client; a file owned by kUser + 1 counts as another user's.
constexpr uint32_t kUser = 1000;
// The file-type bits of a regular file in st_mode, ORed below with permission bits such as 0600;
// trust.cpp checks the same value.
constexpr uint32_t kRegular = 0100000;

const std::vector<std::string> kStoredFarms{"http://Farm.Example:80", "https://secure.example:443",
                                            "http://10.1.2.3:8080"};

// A profile that asks for every device.
TZEPFile greedyProfile() {
    // Every switch at 1, so any device the plan grants must have survived the trust decision.
    TZEPFile r;
    r.ServerHost = "rdp.example";
    r.ServerPort = 3389;
    r.Redirect_drive = r.Redirect_clip = r.Redirect_usb = 1;
    r.Redirect_printer = r.Redirect_audio = r.Redirect_port = 1;
    return r;
}

// regular defaults to true; only the link case passes false, along with a link's type bits.
LaunchOrigin profileFile(uint32_t mode, uint32_t owner, bool inside, bool regular = true) {
    LaunchOrigin o;
    o.kind = LaunchOrigin::Kind::ProfileFile;
    o.file = ProfileFileFacts{regular, owner, mode, inside};
    o.user = kUser;
    return o;
}

// Only the address is set; decideTrust reads nothing else for a web launch.
LaunchOrigin webLaunch(std::string address) {
    LaunchOrigin o;
    o.kind = LaunchOrigin::Kind::WebLaunch;
    o.webAddress = std::move(address);
    return o;
}

// What the session's host gets from a launch the user did not consent to.
struct HostDevices {
    bool drives, printers, ports, smartCards, clipboard;
    std::optional<int32_t> audioMode;
    bool operator==(const HostDevices&) const = default;
};

// Follows the client: an untrusted verdict clears every switch before the plan is made from the
// record.
HostDevices hostDevicesOf(const LaunchOrigin& origin) {
    TZEPFile record = greedyProfile();
    if (decideTrust(origin, kStoredFarms) == LaunchTrust::Untrusted) {
        withholdRedirections(record);
    }
    // Default inputs, so only the record decides the plan's devices.
    const ConnectPlan plan = makeConnectPlan(record, ConnectInputs{});
    return {plan.RedirectDrives,     plan.RedirectPrinters,  plan.RedirectPorts,
            plan.RedirectSmartCards, plan.RedirectClipboard, plan.AudioRedirectionMode};
}

TEST(LaunchTrust, OnlyAgentProfilesAndStoredFarmsGetTheirDevices) {
    // The expected values show the plan turning Redirect_audio 1 into audio mode 0 and a withheld
    // 0 into mode 2.
    const HostDevices all{true, true, true, true, true, 0};
    const HostDevices none{false, false, false, false, false, 2};
    struct Case {
        const char* name;
        LaunchOrigin origin;
        LaunchTrust trust;
        HostDevices devices;
    };
    const Case cases[] = {
        {"agent profile", profileFile(kRegular | 0600, kUser, true), LaunchTrust::Trusted, all},
        {"agent profile, readable by all", profileFile(kRegular | 0644, kUser, true),
         LaunchTrust::Trusted, all},
        {"downloaded .zep", profileFile(kRegular | 0644, kUser, false), LaunchTrust::Untrusted,
         none},
        {"group-writable in the data folder", profileFile(kRegular | 0664, kUser, true),
         LaunchTrust::Untrusted, none},
        {"world-writable in the data folder", profileFile(kRegular | 0602, kUser, true),
         LaunchTrust::Untrusted, none},
        {"another user's file", profileFile(kRegular | 0600, kUser + 1, true),
         LaunchTrust::Untrusted, none},
        {"a link into the data folder", profileFile(0120777, kUser, true, false),
         LaunchTrust::Untrusted, none},
        {"a fifo", profileFile(0010600, kUser, true), LaunchTrust::Untrusted, none},
        {"zep:// of a stored farm", webLaunch("farm.example/ZEPAGENT.xgi?CMD=x"),
         LaunchTrust::Trusted, all},
        {"zep:// of a stored farm, port given", webLaunch("FARM.EXAMPLE:80/x"),
         LaunchTrust::Trusted, all},
        {"zep:// of a stored farm on its port", webLaunch("10.1.2.3:8080/x"), LaunchTrust::Trusted,
         all},
        {"zep:// of an unknown host", webLaunch("attacker.example/x"), LaunchTrust::Untrusted,
         none},
        {"zep:// of a stored host on another port", webLaunch("10.1.2.3/x"), LaunchTrust::Untrusted,
         none},
        {"zep:// whose host only starts like a farm", webLaunch("farm.example.attacker.net/x"),
         LaunchTrust::Untrusted, none},
        {"zep:// with a user part", webLaunch("farm.example@attacker.example/x"),
         LaunchTrust::Untrusted, none},
        {"zep:// that decodes to nothing", webLaunch(""), LaunchTrust::Untrusted, none},
    };
    // Both the verdict and its effect on the plan are checked for each case.
    for (const Case& c : cases) {
        EXPECT_EQ(decideTrust(c.origin, kStoredFarms), c.trust) << c.name;
        EXPECT_EQ(hostDevicesOf(c.origin), c.devices) << c.name;
    }
}

TEST(LaunchTrust, RequestedDevicesAreListedOneByOne) {
    TZEPFile r;
    // A default record requests nothing.
    EXPECT_FALSE(requestedRedirections(r).any());
    r.Redirect_audio = 2;  // leaves the control's default: not a request
    r.Redirect_printer = 1;
    r.Redirect_usb = 1;
    // Only switches equal to 1 count; Redirect_usb is reported as smartCards.
    const Redirections asked = requestedRedirections(r);
    EXPECT_EQ(asked, (Redirections{.smartCards = true, .printers = true}));
}

TEST(FarmKey, AddressesNameTheirFarmByHostAndPort) {
    struct Case {
        const char* address;
        std::optional<FarmEndpoint> endpoint;
    };
    const Case cases[] = {
        {"http://10.1.2.3:8080/x", FarmEndpoint{"http", "10.1.2.3", 8080}},
        {"https://Farm.Example", FarmEndpoint{"https", "Farm.Example", 80}},
        {"farm.example/ZEPAGENT.xgi?a=b:c", FarmEndpoint{"", "farm.example", 80}},
        {"farm.example?x=1:2", FarmEndpoint{"", "farm.example", 80}},
        {"host:81", FarmEndpoint{"", "host", 81}},
        {"http://user:pw@host:82/", FarmEndpoint{"http", "host", 82}},
        {"http://[::1]:8080/x", FarmEndpoint{"http", "[::1]", 8080}},
        {"http://[::1]/x", FarmEndpoint{"http", "[::1]", 80}},
        {"http://host:/x", std::nullopt},
        {"http://host:99999", std::nullopt},
        {"http://host:8o", std::nullopt},
        {"http:///x", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(farmEndpointOf(c.address), c.endpoint) << c.address;
    }
    // The stored entry is returned as written, not as asked. "secure.example" means port 80, which
    // differs from the stored 443.
    EXPECT_EQ(findStoredFarm(kStoredFarms, "http://FARM.example/Download.XGI"),
              "http://Farm.Example:80");
    EXPECT_EQ(findStoredFarm(kStoredFarms, "SECURE.example:443"), "https://secure.example:443");
    EXPECT_EQ(findStoredFarm(kStoredFarms, "secure.example"), std::nullopt);
}

TEST(WebLaunch, OnlyStoredFarmsLearnTheComputerAndGetTheirScheme) {
    const struct {
        const char* target;
        const char* url;
    } cases[] = {
        {"farm.example/ZEPAGENT.xgi?CMD=GetZep&ID=1",
         "http://farm.example/ZEPAGENT.xgi?CMD=GetZep&ID=1&Computer=PC1&Finger=A1234"},
        {"secure.example:443/ZEPAGENT.xgi?CMD=GetZep",
         "https://secure.example:443/ZEPAGENT.xgi?CMD=GetZep&Computer=PC1&Finger=A1234"},
        {"unknown.example/ZEPAGENT.xgi?CMD=GetZep",
         "http://unknown.example/ZEPAGENT.xgi?CMD=GetZep"},
        {"secure.example/x", "http://secure.example/x"},  // port 80: not the https farm
    };
    for (const auto& c : cases) {
        // The stored-farm lookup is passed straight in, as the client would do.
        EXPECT_EQ(
            webLaunchRequestUrl(c.target, findStoredFarm(kStoredFarms, c.target), "PC1", "A1234"),
            c.url)
            << c.target;
    }
}

}  // namespace
}  // namespace zep::session
