// The updater's rules by tables: the command line's quoting, the farm a download address
// belongs to and the proxy block read for it, and the file names a server may give -
// which must never lead out of the download folder.

#include <gtest/gtest.h>

#include <filesystem>

#include "common/farm/address.h"
#include "common/farm/store.h"
#include "platform/secrets/secrets.h"
#include "testing/tempdir.h"
#include "updater/rules.h"

namespace zep::updater {
namespace {

namespace fs = std::filesystem;

TEST(UpdaterArguments, QuotesAreNotPartOfTheAddress) {
    // Each row pairs a raw argument with what unquoteArgument must give. In "C:\dir\\" the two
    // backslashes before the closing quote are 2n with n=1, so one backslash is left and the quote
    // is dropped. In say\"hi\" each single backslash before a quote is 2n+1 with n=0, so no
    // backslash is left and the quote stays as a literal.
    const struct {
        const char* argument;
        const char* value;
    } cases[] = {
        {R"("http://127.0.0.1:80/Download.XGI?pram=Client")",
         "http://127.0.0.1:80/Download.XGI?pram=Client"},
        {"http://127.0.0.1:80/Download.XGI?pram=Client",
         "http://127.0.0.1:80/Download.XGI?pram=Client"},
        {R"("/tmp/a b/setup.deb")", "/tmp/a b/setup.deb"},
        {R"(say\"hi\")", R"(say"hi")"},
        {R"("C:\dir\\")", R"(C:\dir\)"},
        {R"(C:\dir\file)", R"(C:\dir\file)"},
        {R"("")", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unquoteArgument(c.argument), c.value) << c.argument;
    }

    // With no arguments at all, both address and target are empty, which is the "nothing to
    // download" case.
    const Arguments none = parseArguments({});
    EXPECT_TRUE(none.address.empty());
    EXPECT_TRUE(none.target.empty());
    // Each argument is unquoted on its own; the second positional argument becomes the target.
    const Arguments both = parseArguments({R"("http://h:1/x")", R"("/tmp/t.deb")"});
    EXPECT_EQ(both.address, "http://h:1/x");
    EXPECT_EQ(both.target, fs::path("/tmp/t.deb"));
    // Relative targets are made absolute against the current folder, so only absoluteness is
    // checked, not the folder the test runs in.
    EXPECT_TRUE(parseArguments({"relative.bin", "sub/t.bin"}).target.is_absolute());
    const Arguments farm = parseArguments({"--farm", "zep://Farm.example:8080/x", "http://h/x"});
    EXPECT_EQ(farm.address, "http://h/x");
    EXPECT_EQ(farm.farm, "zep://Farm.example:8080/x");
    EXPECT_TRUE(farm.target.empty());
}

// The first argument comes from a gateway reply or a catalogue entry: only a web
// address is downloaded, and, for a launch, only one on the launch's farm.
TEST(UpdaterAddress, OnlyWebAddressesOfTheLaunchFarm) {
    const struct {
        const char* address;
        bool web;
        const char* farm;  // nullptr: no farm given
        bool onFarm;
    } cases[] = {
        {"http://gw.example/Download.XGI", true, "zep://GW.example/App", true},
        {"HTTPS://gw.example:8443/x.deb", true, "https://gw.example:8443", true},
        {"http://gw.example:80/x", true, "gw.example", true},
        {"https://gw.example/x", true, "zep://gw.example/App", false},  // 443 is not 80
        {"http://gw.example:8080/x", true, "zep://gw.example:80/App", false},
        {"http://evil.example/x", true, "zep://gw.example/App", false},
        {"http://gw.example@evil.example/x", true, "zep://gw.example/App", false},
        {"http://[::1]:8080/x", true, "zep://[::1]:8080/", true},
        {"file:///etc/passwd", false, nullptr, false},
        {"/tmp/setup.deb", false, nullptr, false},
        {"ftp://gw.example/x", false, nullptr, false},
        {"javascript:alert(1)", false, nullptr, false},
        {"http:///x", false, nullptr, false},
        {"http://gw.example:99999/x", false, nullptr, false},
        {"http://gw.example:8o/x", false, nullptr, false},
        {"http://gw.example/a b", false, nullptr, false},
        {"http://gw.example/\n--farm", false, nullptr, false},
        {"", false, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(isWebAddress(c.address), c.web);
        if (c.farm) {
            EXPECT_EQ(sameFarm(c.address, c.farm), c.onFarm) << c.farm;
        }
    }
    // The address is well formed, but a 5000-character path passes the 4 KiB cap, so it is
    // rejected.
    EXPECT_FALSE(isWebAddress("http://h/" + std::string(5000, 'a')));
}

// The query and fragment are cut off and the path is percent-decoded before it is made safe.
// "..%2F..%2Fevil" decodes to "../../evil", and only its last component "evil" is kept. A path
// ending in "/" or no path at all names no file.
TEST(UpdaterAddress, FileNameFromThePath) {
    const struct {
        const char* address;
        std::optional<std::string> name;
    } cases[] = {
        {"http://h/files/zep_4.3_amd64.deb?x=1#top", "zep_4.3_amd64.deb"},
        {"http://h/a%20b.deb", "a b.deb"},
        {"http://h/..%2F..%2Fevil", "evil"},
        {"http://h/dir/", std::nullopt},
        {"http://h", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(addressFileName(c.address), c.name) << c.address;
    }
    // Only the final extension counts, with letter case ignored: ".DEB" matches, ".deb.exe" does
    // not.
    EXPECT_TRUE(isDebianPackage("/x/Zep.DEB"));
    EXPECT_FALSE(isDebianPackage("/x/Zep.deb.exe"));
}

TEST(UpdaterFarm, TheAddressNamesTheFarmFolder) {
    const struct {
        const char* address;
        const char* key;
    } cases[] = {
        {"http://127.0.0.1:80/Download.XGI?pram=Client", "127.0.0.1]80"},
        {"HTTP://farm.example:8080/sub/Download.XGI", "farm.example]8080"},
        {"http://farm1/Download.XGI", "farm1]80"},
        {"http://10.1.1.5:81", "10.1.1.5]81"},
        {"10.1.1.5:81/Download.XGI", "10.1.1.5]81"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(farmKeyOf(c.address), c.key) << c.address;
    }
    // The key of the farm record the agent stores is the same key.
    EXPECT_EQ(farmKeyOf("http://127.0.0.1:80/Download.XGI"),
              farm::FarmKey(farm::FarmAddress("http", "127.0.0.1", 80)));
}

// The store writes Farm.ini in a throwaway data folder. proxyBlockFor reads it back with the same
// secret box, so the block can be compared whole with f.Proxy.
TEST(UpdaterFarm, ProxyBlockComesFromTheFarmsOwnFile) {
    zep::testing::TempDir data;
    auto& secrets = platform::userSecrets();
    farm::FarmStore store(data.path(), secrets);
    farm::TFarm f;
    f.Farmprotocol = "http";
    f.FarmHost = "127.0.0.1";
    f.FarmPort = 8080;
    f.Proxy = {farm::ProxyHttp, "proxy.local", 3128, "alice", "s3cret"};
    ASSERT_TRUE(store.saveFarm(f));

    EXPECT_EQ(proxyBlockFor("http://127.0.0.1:8080/Download.XGI?pram=Client", data.path(), secrets),
              f.Proxy);
    // Another port is another farm; one without a Farm.ini downloads directly, and
    // asking creates no folder for it.
    EXPECT_EQ(proxyBlockFor("http://127.0.0.1:8081/Download.XGI", data.path(), secrets),
              farm::TProxySettings{});
    // The key-shaped folder for port 8081 must not exist, which shows that a failed lookup creates
    // nothing.
    EXPECT_FALSE(fs::exists(data / "127.0.0.1]8081"));
    // An empty address gives the all-zero block, meaning no proxy, instead of an error.
    EXPECT_EQ(proxyBlockFor("", data.path(), secrets), farm::TProxySettings{});

    // A farm stored on port 80 is the farm of an address without a port, whatever the
    // letter case of its host.
    farm::TFarm named = f;
    // The farm is stored under a mixed-case host on port 80. An address with another case and no
    // port must still find it.
    named.FarmHost = "Farm.Example";
    named.FarmPort = 80;
    named.Proxy = {farm::ProxySocks5, "socks.local", 1080, "", ""};
    ASSERT_TRUE(store.saveFarm(named));
    EXPECT_EQ(proxyBlockFor("http://farm.EXAMPLE/Download.XGI", data.path(), secrets), named.Proxy);
}

// filename* wins over filename= whatever their order, and an unknown charset such as KOI8-R falls
// back to filename=. ISO-8859-1 %E9 becomes the two UTF-8 bytes C3 A9. Backslashes in a quoted
// name are kept, since stripping separators is safeDownloadName's job. An empty or unterminated
// quoted name gives nullopt.
TEST(UpdaterNames, ContentDispositionForms) {
    const struct {
        const char* header;
        std::optional<std::string> name;
    } cases[] = {
        {R"(attachment; filename="ZepSetup 4.3.exe")", "ZepSetup 4.3.exe"},
        {R"(attachment; FILENAME="zep.deb")", "zep.deb"},
        {R"(attachment; filename="客户端安装.deb")", "客户端安装.deb"},
        {"attachment; filename=zep-4.3.deb; size=10", "zep-4.3.deb"},
        {R"(attachment; filename*=UTF-8''%E5%AE%A2%E6%88%B7%E7%AB%AF.deb; filename="fallback.deb")",
         "客户端.deb"},
        {R"(attachment; filename="fallback.deb"; filename*=utf-8''real%20name.deb)",
         "real name.deb"},
        {"attachment; filename*=iso-8859-1'en'caf%E9.txt", "caf\xC3\xA9.txt"},
        {R"(attachment; filename*=KOI8-R''x.txt; filename="plain.txt")", "plain.txt"},
        {R"(attachment; filename="C:\Setup\zep.exe")", R"(C:\Setup\zep.exe)"},
        {R"(attachment; filename="")", std::nullopt},
        {R"(attachment; filename="unterminated)", std::nullopt},
        {"attachment", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dispositionFileName(c.header), c.name) << c.header;
    }
}

// Only the last component after "/" or "\" survives. ".." and "a..b" have their second dot turned
// into "_". Each control byte (\x01, \n) becomes "_". A name whose last component is empty
// ("dir/") or only blanks gives nothing.
TEST(UpdaterNames, AServerNameNeverLeavesTheDownloadFolder) {
    const struct {
        const char* name;
        std::optional<std::string> safe;
    } cases[] = {
        {"zep-4.3.deb", "zep-4.3.deb"},
        {"../evil.bin", "evil.bin"},
        {"../../../home/user/.bashrc", ".bashrc"},
        {R"(..\..\evil.exe)", "evil.exe"},
        {"/etc/passwd", "passwd"},
        {"..", "._"},
        {"a..b", "a._b"},
        {"bad\x01name\n.deb", "bad_name_.deb"},
        {"dir/", std::nullopt},
        {"  ", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto safe = safeDownloadName(c.name);
        EXPECT_EQ(safe, c.safe) << c.name;
    }

    // The final name is put in the folder of the temporary file, /tmp/zep. So "../evil.bin" ends
    // up as /tmp/zep/evil.bin, and "../" names nothing.
    const fs::path temporary = "/tmp/zep/ZepDownload-abc123";
    EXPECT_EQ(finalNameFor(temporary, R"(attachment; filename="../evil.bin")"),
              fs::path("/tmp/zep/evil.bin"));
    EXPECT_EQ(finalNameFor(temporary, R"(attachment; filename="ZepSetup.deb")"),
              fs::path("/tmp/zep/ZepSetup.deb"));
    EXPECT_EQ(finalNameFor(temporary, "attachment"), std::nullopt);
    EXPECT_EQ(finalNameFor(temporary, R"(attachment; filename="../")"), std::nullopt);
}

}  // namespace
}  // namespace zep::updater
