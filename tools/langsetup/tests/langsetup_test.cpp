// ZepLangSetup as the installer runs it: the real program, copied into a folder with
// the language files, started without arguments from another working folder.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "testing/tempdir.h"

// POSIX declares environ in no header; passing it gives the child this process's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using zep::testing::readFile;
using zep::testing::TempDir;
using zep::testing::writeFile;

class LangSetup : public ::testing::Test {
  protected:
    // main merges in programDir(), so each test runs its own copy placed beside the language files
    // in dir.
    void SetUp() override { fs::copy_file(ZEP_LANGSETUP_BIN, dir / "ZepLangSetup"); }

    // Runs the program; its exit status, or -1 when it did not end normally.
    int run() {
        const std::string program = (dir / "ZepLangSetup").string();
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        pid_t pid = 0;
        // With no file actions or attributes, the child inherits this process's working folder,
        // which is not dir.
        if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
            return -1;
        }
        int status = 0;
        // A child that was ended by a signal gives -1 instead of an exit status.
        if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
            return -1;
        }
        return WEXITSTATUS(status);
    }

    fs::path mainFile() const { return dir / "Language.ini"; }
    fs::path supplement() const { return dir / "Language3.ini"; }

    TempDir dir;
};

constexpr const char* kMain =
    "; Zep language texts\n"
    "[TEXT]\n"
    "Agent_AppTitle=Zep 客户端代理\n"
    "Agent_LoginTitle=登录\n"
    "; a comment inside the section\n"
    "Agent_BtnStart=开始\n"
    "\n"
    "[FONT]\n"
    "Name=WenQuanYi Micro Hei\n"
    "size=9\n"
    "a line that is not a key\n";

TEST_F(LangSetup, MergesListedNonEmptyTextsAndDeletesTheSupplement) {
    writeFile(mainFile(), kMain);
    // The lists split at commas and blanks, and quotes keep a name whole: the sections are TEXT,
    // My Section and Font. Agent_BtnStart (empty) and Gone (absent) change nothing, NotListed and
    // [NotInOEM] are never read, and Font's empty Collection leaves Name as it is.
    writeFile(supplement(),
              "[OEM]\n"
              "section=TEXT \"My Section\",Font\n"
              "[TEXT]\n"
              "Collection=Agent_AppTitle \"Agent_BtnStart\",Agent_New,\"Agent_LoginTitle\",Gone\n"
              "Agent_AppTitle=OEM 客户端\n"
              "Agent_BtnStart=\n"
              "Agent_New=新的文本\n"
              "Agent_LoginTitle=登录 OEM\n"
              "NotListed=ignored\n"
              "[My Section]\n"
              "Collection=\"Key With Blank\",K2\n"
              "Key With Blank=v1\n"
              "K2=v2\n"
              "[FONT]\n"
              "Collection=\n"
              "Name=Other\n"
              "[NotInOEM]\n"
              "Collection=X\n"
              "X=1\n");
    ASSERT_EQ(run(), 0);

    EXPECT_FALSE(fs::exists(supplement()));
    // Existing keys change in place and keep the comment beside them, a new key goes after the
    // section's last key, and a new section is appended after a blank line.
    EXPECT_EQ(readFile(mainFile()),
              "; Zep language texts\n"
              "[TEXT]\n"
              "Agent_AppTitle=OEM 客户端\n"
              "Agent_LoginTitle=登录 OEM\n"
              "; a comment inside the section\n"
              "Agent_BtnStart=开始\n"
              "Agent_New=新的文本\n"
              "\n"
              "[FONT]\n"
              "Name=WenQuanYi Micro Hei\n"
              "size=9\n"
              "a line that is not a key\n"
              "\n"
              "[My Section]\n"
              "Key With Blank=v1\n"
              "K2=v2\n");
    // Only Language3.ini is deleted; the program beside it stays.
    EXPECT_TRUE(fs::exists(dir / "ZepLangSetup"));
}

TEST_F(LangSetup, WithoutEitherFileNothingChanges) {
    writeFile(mainFile(), kMain);
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(readFile(mainFile()), kMain);

    // With the supplement alone, nothing is merged or deleted and no main file is created.
    fs::remove(mainFile());
    const char* supplementText = "[OEM]\nsection=TEXT\n[TEXT]\nCollection=A\nA=1\n";
    writeFile(supplement(), supplementText);
    ASSERT_EQ(run(), 0);
    EXPECT_FALSE(fs::exists(mainFile()));
    EXPECT_EQ(readFile(supplement()), supplementText);
}

TEST_F(LangSetup, NoSectionListMergesNothingButDeletes) {
    // No section list in any of these forms, down to an empty file, merges nothing, yet the
    // supplement still goes.
    const char* supplements[] = {
        "[TEXT]\nCollection=Agent_AppTitle\nAgent_AppTitle=OEM\n",                   // no [OEM]
        "[OEM]\n[TEXT]\nCollection=Agent_AppTitle\nAgent_AppTitle=OEM\n",            // empty
        "[OEM]\nsection=\n[TEXT]\nCollection=Agent_AppTitle\nAgent_AppTitle=OEM\n",  // blank
        "",
    };
    for (const char* text : supplements) {
        writeFile(mainFile(), kMain);
        writeFile(supplement(), text);
        ASSERT_EQ(run(), 0);
        // Streaming the text names the failing case in the message.
        EXPECT_EQ(readFile(mainFile()), kMain) << text;
        EXPECT_FALSE(fs::exists(supplement())) << text;
    }
}

TEST_F(LangSetup, AnErrorKeepsWhatWasMergedAndStillDeletes) {
    // "[bad" can be read from the supplement but never written as a key: the merge
    // stops there.
    writeFile(mainFile(), "[TEXT]\nA=old a\nC=old c\n");
    writeFile(supplement(),
              "[OEM]\nsection=TEXT,Later\n"
              "[TEXT]\nCollection=A,\"[bad\",C\nA=new a\n[bad=x\nC=new c\n"
              "[Later]\nCollection=D\nD=d\n");
    ASSERT_EQ(run(), 0);
    // A was merged before the failure; C after it, and section Later, were never reached.
    EXPECT_EQ(readFile(mainFile()), "[TEXT]\nA=new a\nC=old c\n");
    EXPECT_FALSE(fs::exists(supplement()));
}

}  // namespace
