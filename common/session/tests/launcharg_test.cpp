/*
 * Tests launch-argument resolution, argument joining, the real file lookups and the tsclient path
 * form. Most cases use an in-memory file table, so each launch form is checked without touching
 * the disk. One test writes files in a temporary folder to check realLaunchFiles. Each case states
 * the expected kind, profile, URL, document and missing flag.
 */
#include "common/session/launcharg.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "testing/tempdir.h"

namespace zep::session {
namespace {

// Files by path; a nullopt text stands for a file that exists but cannot be read.
LaunchFiles fakeFiles(std::map<std::string, std::optional<std::string>> files) {
    // The map is shared by both lambdas so that it outlives this call, because the returned
    // LaunchFiles keeps the functions.
    auto shared =
        std::make_shared<std::map<std::string, std::optional<std::string>>>(std::move(files));
    LaunchFiles f;
    f.isFile = [shared](const std::string& p) { return shared->count(p) != 0; };
    f.readText = [shared](const std::string& p) -> std::optional<std::string> {
        const auto it = shared->find(p);
        // An unlisted path and a listed path with nullopt text both give nullopt, so only isFile
        // tells a missing file from an unreadable one.
        return it == shared->end() ? std::nullopt : it->second;
    };
    return f;
}

TEST(LaunchArg, FormsInOrder) {
    // The .zep entries are profiles, the .qvt entries hold shortcut text, and the documents exist
    // with empty text so that "/open" can find them.
    const LaunchFiles files = fakeFiles({
        {"/home/u/x.zep", "[Farm]"},
        {"/home/u/Y.ZEP", "[Farm]"},
        {"/s/a.qvt", "ZEP://4142\r\n4344\r\n"},
        {"/home/u/opener/c.qvt", "ZEP://4344"},
        {"/s/B.QVT", "ZEP://AB\rCD\nEF\r\n\r\nGH"},
        {"/s/locked.qvt", std::nullopt},
        {"/docs/d.doc", ""},
        {"/docs/with space.txt", ""},
    });
    struct Case {
        std::string arg;
        LaunchKind kind;
        std::string profile;
        std::string url;
        std::string document;
        bool missing;
    };
    // The cases show the order. An existing .zep given alone is a profile. A readable .qvt gives
    // its text with the CR LF pairs removed, an unreadable one gives an empty URL, and a missing
    // one gives its own path. Any other text is the URL. The document after "/open" is trimmed and
    // its existence is checked, so /docs/gone.doc sets missing.
    const Case cases[] = {
        {"", LaunchKind::None, "", "", "", false},
        {"   ", LaunchKind::None, "", "", "", false},
        {"/home/u/x.zep", LaunchKind::Profile, "/home/u/x.zep", "", "", false},
        {"/home/u/Y.ZEP", LaunchKind::Profile, "/home/u/Y.ZEP", "", "", false},
        // A profile that is not there goes to the fetch, which refuses it.
        {"/home/u/none.zep", LaunchKind::Url, "", "/home/u/none.zep", "", false},
        // "/open" is not looked for with a profile; a profile before it is not used.
        {"/home/u/x.zep /open /docs/d.doc", LaunchKind::Url, "", "/home/u/x.zep", "/docs/d.doc",
         false},
        // Shortcut files: every CR LF pair goes, lone CR and LF stay.
        {"/s/a.qvt", LaunchKind::Url, "", "ZEP://41424344", "", false},
        {"/s/B.QVT", LaunchKind::Url, "", "ZEP://AB\rCD\nEFGH", "", false},
        {"/s/a.qvt /open  /docs/with space.txt ", LaunchKind::Url, "", "ZEP://41424344",
         "/docs/with space.txt", false},
        {"/s/locked.qvt", LaunchKind::Url, "", "", "", false},
        {"/s/none.qvt", LaunchKind::Url, "", "/s/none.qvt", "", false},
        {"ZEP://ABC/ /open /docs/d.doc", LaunchKind::Url, "", "ZEP://ABC/", "/docs/d.doc", false},
        // The switch is an argument of its own: inside a path or a URL it is text.
        {"ZEP://ABC/open:/docs/d.doc", LaunchKind::Url, "", "ZEP://ABC/open:/docs/d.doc", "",
         false},
        {"/home/u/opener/c.qvt", LaunchKind::Url, "", "ZEP://4344", "", false},
        {"/home/u/opener/c.qvt /open /docs/d.doc", LaunchKind::Url, "", "ZEP://4344", "/docs/d.doc",
         false},
        {"ZEP://ABC\t/open\t/docs/d.doc", LaunchKind::Url, "", "ZEP://ABC", "/docs/d.doc", false},
        {"ZEP://ABC /open /docs/gone.doc", LaunchKind::Url, "", "ZEP://ABC", "/docs/gone.doc",
         true},
        {"ZEP://ABC /open", LaunchKind::Url, "", "ZEP://ABC", "", false},
        // The switch is case-sensitive.
        {"ZEP://ABC /OPEN /docs/d.doc", LaunchKind::Url, "", "ZEP://ABC /OPEN /docs/d.doc", "",
         false},
    };
    for (const Case& c : cases) {
        const LaunchArg a = resolveLaunchArg(c.arg, files);
        EXPECT_EQ(a.kind, c.kind) << c.arg;
        EXPECT_EQ(a.profilePath, c.profile) << c.arg;
        EXPECT_EQ(a.url, c.url) << c.arg;
        EXPECT_EQ(a.openDocument, c.document) << c.arg;
        EXPECT_EQ(a.openDocumentMissing, c.missing) << c.arg;
    }
}

TEST(LaunchArg, ArgumentsJoinWithSingleBlanksAndTrim) {
    // Each argument adds one blank and the whole is trimmed, but an empty argument still adds its
    // blank, so "a", "", "b" gives two blanks.
    EXPECT_EQ(joinArguments({}), "");
    EXPECT_EQ(joinArguments({" ZEP://a", "/open", "/x y.doc "}), "ZEP://a /open /x y.doc");
    EXPECT_EQ(joinArguments({"a", "", "b"}), "a  b");
}

TEST(LaunchArg, RealFiles) {
    zep::testing::TempDir dir;
    // The mixed-case extension .Zep still counts as a profile, as in the Y.ZEP case.
    const std::string profile = (dir / "app.Zep").string();
    const std::string shortcut = (dir / "app.qvt").string();
    zep::testing::writeFile(profile, "[Farm]\r\n");
    zep::testing::writeFile(shortcut, "ZEP://00\r\n11\r\n");
    const LaunchFiles files = realLaunchFiles();
    EXPECT_EQ(resolveLaunchArg(profile, files).kind, LaunchKind::Profile);
    EXPECT_EQ(resolveLaunchArg(shortcut, files).url, "ZEP://0011");
    // A folder named like a profile is not one.
    std::filesystem::create_directory(dir / "folder.zep");
    // A directory fails isFile, so the path falls through to the URL form.
    EXPECT_EQ(resolveLaunchArg((dir / "folder.zep").string(), files).kind, LaunchKind::Url);
    EXPECT_FALSE(files.readText((dir / "missing").string()).has_value());
}

TEST(LaunchArg, TsclientPath) {
    // The first ":\" becomes "\" after the tsclient prefix, so C:\Docs gives \\tsclient\C\Docs. A
    // path without one is appended whole.
    const std::pair<std::string, std::string> cases[] = {
        {"C:\\Docs\\a.txt", "\\\\tsclient\\C\\Docs\\a.txt"},
        {"D:\\a\\b.doc", "\\\\tsclient\\D\\a\\b.doc"},
        {"D:\\a:\\b.doc", "\\\\tsclient\\D\\a:\\b.doc"},  // only the first ":\"
        {"plain", "\\\\tsclient\\plain"},
    };
    for (const auto& [local, remote] : cases) {
        EXPECT_EQ(tsclientPath(local), remote) << local;
    }
}

}  // namespace
}  // namespace zep::session
