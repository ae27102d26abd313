/*
 * Checks the gateway code against exact expected strings. sampleFarm supplies a farm whose user
 * name mixes a space, non-ASCII letters and '&', so encoding in a multi-byte code page shows byte
 * by byte. The catalogue tests build small INI replies by hand and read them through ini::IniDoc.
 * They check folder order, DIR_NULL, character-set handling, width cuts, skipping of repeated
 * references and the record cap.
 */
#include "common/gateway/gateway.h"

#include <gtest/gtest.h>

#include "common/text/hex.h"

namespace zep::gateway {
namespace {

using namespace std::string_literals;

// Farmprotocol carries "/1.1" to exercise the cut, and Auth_Flag is left empty, which the two list
// commands send differently. Policy's commas come out as "%2C".
farm::TFarm sampleFarm() {
    farm::TFarm f;
    f.Farmprotocol = "HTTP/1.1";
    f.FarmHost = "farm.example";
    f.FarmPort = 8080;
    f.UserName = "张 三&co";
    f.PassWord = "e14fcd72fc01736928c70c08a0328de5";
    f.Auth_Type = 0;
    f.Policy = "6,n,y,y,n";
    f.DefaultAppID = "APP00000001";
    return f;
}

TEST(Gateway, LanguageCodes) {
    // 2052, 1041 and 0 are not among the listed ids, so each one hits the "ZH-CN" fallback.
    const std::pair<int, const char*> cases[] = {
        {1028, "ZH-TW"}, {3076, "ZH-TW"}, {4100, "ZH-TW"}, {1033, "EN"},
        {2052, "ZH-CN"}, {1041, "ZH-CN"}, {0, "ZH-CN"},
    };
    for (const auto& [id, code] : cases) {
        EXPECT_EQ(languageCode(id), code) << id;
    }
}

TEST(Gateway, BaseUrlCutsTheProtocolVersionAndNeedsAHost) {
    farm::TFarm f = sampleFarm();
    // The "/1.1" suffix is dropped while the protocol's letter case is kept.
    EXPECT_EQ(baseUrl(f), "HTTP://farm.example:8080");
    f.FarmHost.clear();
    // Clearing only the host is enough to get an empty base.
    EXPECT_EQ(baseUrl(f), "");
}

TEST(Gateway, CommandAddressesAreExactAndValuesEncodedByteByByte) {
    const farm::TFarm f = sampleFarm();
    // Code page 936 makes the non-ASCII user name go out as multi-byte escapes, while the space
    // becomes "%20" and '&' becomes "%26".
    const RequestBuilder gbk(baseUrl(f), languageCode(2052), 936);
    // "张" is D5C5 in GBK, "三" is C8FD.
    EXPECT_EQ(gbk.getAppList(f),
              "HTTP://farm.example:8080/ZEPAGENT.xgi?CMD=GETAppList&Language=ZH-CN"
              "&User=%D5%C5%20%C8%FD%26co&PWD=e14fcd72fc01736928c70c08a0328de5&AuthFlag="
              "&AuthType=0&Policy=6%2Cn%2Cy%2Cy%2Cn");
    // Here the empty Auth_Flag is sent as "0" under the key "Auth_Flag", not "AuthFlag".
    EXPECT_EQ(gbk.getApplication(f),
              "HTTP://farm.example:8080/ZEPAGENT.XGI?CMD=GETApplication&Language=ZH-CN"
              "&User=%D5%C5%20%C8%FD%26co&PWD=e14fcd72fc01736928c70c08a0328de5&Auth_Flag=0"
              "&AuthType=0&AppID=APP00000001");
    const std::string base = "http://h:80";
    // With ASCII-only values the code page changes nothing, so these addresses test only the fixed
    // paths and key spellings, including the mixed-case program names.
    const RequestBuilder en(base, "EN", 1252);
    EXPECT_EQ(en.getAuthType(), "http://h:80/ZEPAGENT.xgi?CMD=GETAUTHTYPE");
    EXPECT_EQ(en.rePwd("u", "a", "b", "c"),
              "http://h:80/ZEPAGENT.xgi?CMD=RePWD&Language=EN&User=u&OldPwd=a&NewPwd1=b&NewPwd2=c");
    EXPECT_EQ(en.getPwdPolicy("u"), "http://h:80/ZEPAGENT.xgi?CMD=GetPwdPolicy&Language=EN&User=u");
    EXPECT_EQ(en.getClientExeVer(), "http://h:80/ZEPAGENT.xgi?CMD=GetClientExeVer&Language=EN");
    // The space in the app id shows that values are encoded even in commands that carry no
    // language.
    EXPECT_EQ(en.getAutoLogin("A 1"), "http://h:80/ZepAgent.XGI?CMD=getautologin&AppID=A%201");
    EXPECT_EQ(en.postAutoLogin("u", "A1"),
              "http://h:80/ZEPAgent.XGI?CMD=PostAutoLogin&UserID=u&AppID=A1");
    EXPECT_EQ(boardUrl(f), "HTTP://farm.example:8080/AgentBoard.XGI?cmd=UserLogin&user=张 三&co");
    EXPECT_EQ(downloadUrl(f), "HTTP://farm.example:8080/Download.XGI?pram=Client");
}

TEST(Gateway, PercentEncodingKeepsOnlyUnreservedCharacters) {
    EXPECT_EQ(percentEncode("aZ09-_.~"), "aZ09-_.~");
    // The s suffix keeps the embedded NUL byte in the string; it comes out as "%00", and '%'
    // itself as "%25".
    EXPECT_EQ(percentEncode("a b&c=d%/\x00\xff"s), "a%20b%26c%3Dd%25%2F%00%FF");
}

TEST(Gateway, ResultPartDefaults) {
    // In these cases, no [RESULT] leaves every default in place. A non-numeric result falls back
    // to -1 while MsgID is still read, and a lower-case section with an upper-case key still
    // matches.
    const struct {
        const char* reply;
        bool present;
        int result;
        const char* msgId;
    } cases[] = {
        {"", false, -1, "0"},
        {"[Farm]\nAuthType=0\n", false, -1, "0"},
        {"[RESULT]\nresult=0\n", true, 0, "0"},
        {"[RESULT]\nresult=abc\nMsgID=21\n", true, -1, "21"},
        {"[result]\nRESULT=-3\n", true, -3, "0"},
    };
    for (const auto& c : cases) {
        const ReplyResult r = readResult(ini::IniDoc(c.reply), 936);
        EXPECT_EQ(r.present, c.present) << c.reply;
        EXPECT_EQ(r.result, c.result) << c.reply;
        EXPECT_EQ(r.msgId, c.msgId) << c.reply;
    }
    // "密码错误" in GBK
    const ReplyResult r = readResult(
        ini::IniDoc("[RESULT]\nresult=5\nMsgDesc=\xC3\xDC\xC2\xEB\xB4\xED\xCE\xF3\n"), 936);
    // MsgDesc is decoded from code page 936 into UTF-8.
    EXPECT_EQ(r.msgDesc, "密码错误");
}

TEST(Gateway, CatalogueFollowsTheFolderOrderAndDirNull) {
    const std::string icon = "\x00\x00\x01\x00\x01\x00"s;
    // Office is listed before dir_null in [dirList], so its folder comes first, and dir_null is
    // matched to the [DIR_NULL] section regardless of case. Calc omits description and
    // IsAutoLogin, which take their defaults.
    const std::string reply =
        "[RESULT]\nresult=0\n"
        "[ServerCharSet]\nCHARSET=2052\n"
        "[dirList]\nd1=Office\nd0=dir_null\n"
        "[Office]\nID=F1\nName=\xB0\xEC\xB9\xAB\nDesc=Office tools\napplist=OfficeApps\n"
        "[OfficeApps]\n1=Writer\n2=Calc\n"
        "[Writer]\napp_id=APP1\nName=Writer\nApp_Type_mode=0\ndescription=Text\nIsAutoLogin=1\n"
        "IcoIco=" +
        text::HexEncode(icon) +
        "\nAppOpenFileTypes=.doc,.txt\n"
        "[Calc]\napp_id=APP2\nName=Calc\nApp_Type_mode=2\nURL=ZEP://4142\n"
        "[DIR_NULL]\napplist=TopApps\n"
        "[TopApps]\nx=Paint\n"
        "[Paint]\napp_id=APP3\nName=Paint\n";
    const auto records = readCatalogue(ini::IniDoc(reply), 2052, 936);
    // There are three applications plus one folder, because DIR_NULL adds no record of its own.
    ASSERT_EQ(records.size(), 4u);
    EXPECT_TRUE(records[0].IsFolder);
    EXPECT_EQ(records[0].ID, "F1");
    EXPECT_EQ(records[0].Name, "办公");
    EXPECT_EQ(records[0].ParentID, "");
    EXPECT_EQ(records[1].ID, "APP1");
    EXPECT_EQ(records[1].ParentID, "F1");
    EXPECT_EQ(records[1].IsAutoLogin, 1);
    // The icon holds NUL bytes, so this checks that the hex round trip keeps binary data intact.
    EXPECT_EQ(records[1].IcoIco, icon) << "binary icon bytes survive";
    EXPECT_EQ(records[1].AppOpenFileTypes, ".doc,.txt");
    EXPECT_EQ(records[2].ID, "APP2");
    EXPECT_EQ(records[2].App_Type_mode, 2);
    EXPECT_EQ(records[2].URL, "ZEP://4142");
    EXPECT_EQ(records[3].ID, "APP3");
    EXPECT_EQ(records[3].ParentID, "") << "DIR_NULL applications lie at the top";
    EXPECT_FALSE(records[3].IsFolder);
}

TEST(Gateway, CatalogueConvertsTraditionalGatewayTextsForASimplifiedLanguage) {
    // "繁體" in Big5: C163 C5E9
    const std::string reply =
        "[ServerCharSet]\nCHARSET=1028\n[dirList]\n1=F\n[F]\nID=F\nName=\xC1\x63\xC5\xE9\n";
    // The gateway's charset 1028 differs from the language charset 2052, so the name is converted
    // rather than only decoded.
    const auto records = readCatalogue(ini::IniDoc(reply), 2052, 936);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Name, "繁体");
}

TEST(Gateway, CatalogueTextsFollowTheGatewaysCharacterSet) {
    // "办公" in GBK, read on a machine whose own code page is Western.
    const std::string named =
        "[ServerCharSet]\nCHARSET=2052\n[dirList]\n1=F\n[F]\nID=F\nName=\xB0\xEC\xB9\xAB\n";
    // The local code page 1252 does not matter here, because the reply names its character set.
    EXPECT_EQ(readCatalogue(ini::IniDoc(named), 2052, 1252).at(0).Name, "办公");
    const std::string unnamed = "[dirList]\n1=F\n[F]\nID=F\nName=caf\xE9\n";
    // Without [ServerCharSet], the same 1252 is used for the name, so it decodes in that code
    // page.
    EXPECT_EQ(readCatalogue(ini::IniDoc(unnamed), 2052, 1252).at(0).Name, "café")
        << "without a named character set the local code page holds";
}

TEST(Gateway, CatalogueCutsOverlongTexts) {
    const std::string longName(300, 'n');
    const std::string longUrl(3000, 'u');
    const std::string reply =
        "[dirList]\n1=DIR_NULL\n[DIR_NULL]\napplist=L\n[L]\n1=A\n[A]\napp_id=A\nName=" + longName +
        "\nURL=" + longUrl + "\n";
    const auto records = readCatalogue(ini::IniDoc(reply), 2052, 936);
    ASSERT_EQ(records.size(), 1u);
    // The 300-byte name is cut to kTextWidth, 255, and the 3000-byte URL to 2048.
    EXPECT_EQ(records[0].Name.size(), 255u);
    EXPECT_EQ(records[0].URL.size(), 2048u);
}

TEST(Gateway, RepeatedReferencesDoNotMultiplyTheCatalogue) {
    struct Case {
        const char* what;
        std::string reply;
        std::vector<std::string> ids;  // "+" marks a folder
    };
    // Within list L, "a" and the second "A" repeat A case-insensitively, so each folder yields
    // only A and B.
    const std::string apps = "[L]\n1=A\n2=B\n3=a\n4=A\n[A]\napp_id=A\n[B]\napp_id=B\n";
    // In the first case G is listed once among three mentions of F, and since G has no applist it
    // adds a bare folder. In the second case two folders share L, and each gets its own A and B.
    const Case cases[] = {
        {"a folder named twice is read once",
         "[dirList]\n1=F\n2=G\n3=f\n4=F\n[F]\nID=F\napplist=L\n[G]\nID=G\n" + apps,
         {"+F", "A", "B", "+G"}},
        {"one application may sit in several folders",
         "[dirList]\n1=F\n2=G\n[F]\nID=F\napplist=L\n[G]\nID=G\napplist=L\n" + apps,
         {"+F", "A", "B", "+G", "A", "B"}},
        {"DIR_NULL named twice is read once",
         "[dirList]\n1=DIR_NULL\n2=dir_null\n[DIR_NULL]\napplist=L\n" + apps,
         {"A", "B"}},
    };
    for (const Case& c : cases) {
        // None of these replies comes near the cap, so cut must stay false.
        bool cut = false;
        std::vector<std::string> ids;
        for (const auto& r : readCatalogue(ini::IniDoc(c.reply), 2052, 936, &cut)) {
            // Folders are prefixed with "+" to tell them apart from applications with the same ID.
            ids.push_back((r.IsFolder ? "+" : "") + r.ID);
        }
        EXPECT_EQ(ids, c.ids) << c.what;
        EXPECT_FALSE(cut) << c.what;
    }
}

TEST(Gateway, CatalogueStopsAtItsCap) {
    // Distinct folders, each with the same two applications: 3 records a folder.
    const size_t folders = kCatalogueCap / 3 + 1;
    std::string dirList = "[dirList]\n";
    std::string sections = "[L]\n1=A\n2=B\n[A]\napp_id=A\n[B]\napp_id=B\n";
    for (size_t i = 0; i < folders; ++i) {
        const std::string name = "F" + std::to_string(i);
        dirList += "k=" + name + "\n";
        sections += "[" + name + "]\nID=" + name + "\napplist=L\n";
    }
    const ini::IniDoc reply(dirList + sections);
    bool cut = false;
    const auto records = readCatalogue(reply, 2052, 936, &cut);
    EXPECT_EQ(records.size(), kCatalogueCap);
    EXPECT_TRUE(cut);
    EXPECT_EQ(records.back().ID, "F" + std::to_string(kCatalogueCap / 3))
        << "the last folder that fits, without its applications";

    // Exactly the cap is not a cut.
    const std::string exact = "[dirList]\n1=DIR_NULL\n[DIR_NULL]\napplist=L\n[L]\n";
    std::string list;
    // 10000 applications in one top-level list reach the cap without any attempt to add one more,
    // so no cut is flagged.
    for (size_t i = 0; i < kCatalogueCap; ++i) {
        list += "k=A" + std::to_string(i) + "\n";
    }
    // The flag is reset here because readCatalogue never clears it itself.
    cut = false;
    EXPECT_EQ(readCatalogue(ini::IniDoc(exact + list), 2052, 936, &cut).size(), kCatalogueCap);
    EXPECT_FALSE(cut);
}

}  // namespace
}  // namespace zep::gateway
