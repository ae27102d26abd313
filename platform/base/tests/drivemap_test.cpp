/*
 * Tests the parsing of mountinfo text, the sorting of mounts into drive types, and DriveMap.
 * DriveMap gives C to the shared folder and letters from D onward to other mounts in mount point
 * order, then translates paths between local and remote forms. Most cases feed fixed mount text
 * and a removable predicate, so results don't depend on the machine. The later tests build options
 * through userDriveOptions() from HOME, the XDG folders and ZepClient.ini.
 */
#include "platform/base/drivemap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/base/paths.h"
#include "testing/tempdir.h"

namespace zep::platform {
namespace {

namespace fs = std::filesystem;

TEST(MountInfo, Parse) {
    // Valid lines decode the octal escapes \040, \134 and \011 in the mount point and source, skip
    // the optional fields up to the dash, and ignore the root field. Of the five lines after the
    // blank one, four are dropped: one with no dash, a non-numeric device, a relative mount point,
    // and nothing after the dash. The last is kept, with its incomplete escape \04 taken
    // literally.
    const std::string text =
        "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw,errors=remount-ro\n"
        "40 26 8:17 / /media/u/USB\\040STICK rw,nosuid shared:20 master:3 - vfat /dev/sdb1 rw\n"
        "41 22 0:50 / /mnt/a\\134b\\011c rw - cifs //server/my\\040share rw\n"
        "42 22 0:51 /sub /srv/bind rw - nfs4 host:/export rw\n"
        "\n"
        "43 22 0:52 / /mnt/no-dash rw shared:1 ext4 /dev/sdc1 rw\n"
        "44 22 x:1 / /mnt/bad-device rw - ext4 /dev/sdc1 rw\n"
        "45 22 8:1 / relative rw - ext4 /dev/sdc1 rw\n"
        "46 22 8:1 / /mnt/short rw -\n"
        "47 22 8:1 / /mnt/escape\\04 rw - ext4 /dev/sdc2 rw";
    const std::vector<MountEntry> expected = {
        {8, 2, "/", "ext4", "/dev/sda2"},
        {8, 17, "/media/u/USB STICK", "vfat", "/dev/sdb1"},
        {0, 50, "/mnt/a\\b\tc", "cifs", "//server/my share"},
        {0, 51, "/srv/bind", "nfs4", "host:/export"},
        {8, 1, "/mnt/escape\\04", "ext4", "/dev/sdc2"},
    };
    EXPECT_EQ(parseMountInfo(text), expected);
}

TEST(MountInfo, DriveTypes) {
    // Only /dev/sdc1 counts as removable media for these cases.
    const auto removable = [](const MountEntry& m) { return m.source == "/dev/sdc1"; };
    // The table fixes these results. cifs, nfs, nfs4 and fuse.sshfs are network, and 9p gives no
    // drive. iso9660 is optical even from a loop device. vfat and exfat under /media and
    // /run/media are removable though the predicate rejects their devices, while ext4 is removable
    // only on the predicate's device. squashfs, tmpfs and proc give no drive.
    const struct {
        MountEntry mount;
        std::optional<DriveType> type;
    } cases[] = {
        {{0, 50, "/mnt/share", "cifs", "//server/share"}, DriveType::Network},
        {{0, 51, "/net/home", "nfs4", "server:/home"}, DriveType::Network},
        {{0, 52, "/mnt/nfs", "nfs", "server:/x"}, DriveType::Network},
        {{0, 53, "/mnt/ssh", "fuse.sshfs", "u@host:/"}, DriveType::Network},
        {{0, 54, "/mnt/vm", "9p", "hostshare"}, std::nullopt},
        {{11, 0, "/mnt/cdrom", "iso9660", "/dev/sr0"}, DriveType::Optical},
        {{8, 17, "/media/u/STICK", "vfat", "/dev/sdb1"}, DriveType::Removable},
        {{8, 18, "/run/media/u/DISK", "exfat", "/dev/sdb2"}, DriveType::Removable},
        {{8, 33, "/mnt/backup", "ext4", "/dev/sdc1"}, DriveType::Removable},
        {{7, 0, "/media/u/DVD image", "iso9660", "/dev/loop0"}, DriveType::Optical},
        {{8, 49, "/mnt/data", "ext4", "/dev/sdd1"}, std::nullopt},
        {{7, 1, "/snap/core/1", "squashfs", "/dev/loop1"}, std::nullopt},
        {{0, 22, "/media/ram", "tmpfs", "tmpfs"}, std::nullopt},
        {{0, 23, "/run/user/0", "tmpfs", "tmpfs"}, std::nullopt},
        {{0, 24, "/proc", "proc", "proc"}, std::nullopt},
        {{0, 25, "/dev/shm", "tmpfs", "tmpfs"}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(driveTypeOf(c.mount, removable), c.type) << c.mount.mountPoint;
    }
}

// Mounts of each kind the map handles: network (NFS /home and /net/projects, cifs, and sshfs
// inside /home/u), optical, removable (the USB stick, and /dev/sdc1 by the predicate), a plain
// ext4 disk, and system mounts.
const char* const kMachine =
    "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
    "23 22 0:21 / /proc rw,nosuid shared:5 - proc proc rw\n"
    "26 22 0:23 / /run rw shared:3 - tmpfs tmpfs rw\n"
    "30 22 0:40 / /home rw shared:10 - nfs4 fileserver:/home rw\n"
    "41 22 11:0 / /mnt/cdrom ro shared:21 - iso9660 /dev/sr0 ro\n"
    "42 22 0:50 / /mnt/share rw shared:22 - cifs //server/share rw\n"
    "43 22 0:51 / /net/projects rw - nfs4 server:/projects rw\n"
    "44 22 8:33 / /mnt/backup rw - ext4 /dev/sdc1 rw\n"
    "45 22 8:49 / /mnt/data rw - ext4 /dev/sdd1 rw\n"
    "40 26 8:17 / /media/u/USB\\040STICK rw,nosuid shared:20 - vfat /dev/sdb1 rw\n"
    "48 30 0:62 / /home/u/remote rw - fuse.sshfs u@host:/ rw\n"
    "49 22 0:63 / /mnt/share rw - tmpfs tmpfs rw\n";

// Drive C on the given folder, with removable media and network mounts allowed.
DriveOptions everything(const fs::path& shared) {
    return DriveOptions{shared, true, true, {}, {}};
}

// The trailing slash of "/home/u/" is dropped, so drive C's root comes out as "/home/u".
DriveMap machine(bool removable = true, bool network = true) {
    return DriveMap(DriveOptions{"/home/u/", removable, network, {}, {}}, kMachine,
                    [](const MountEntry& m) { return m.source == "/dev/sdc1"; });
}

TEST(DriveMap, LettersInMountPointOrder) {
    const DriveMap map = machine();
    // /home holds the home folder and is left to C; the tmpfs stacked on /mnt/share
    // hides the share below it.
    EXPECT_EQ(map.localDriveList(), "C1D5E4F4G2H5");
    ASSERT_EQ(map.drives().size(), 6u);
    EXPECT_EQ(map.drives()[0].root, "/home/u");
    EXPECT_EQ(map.drives()[1].root, "/home/u/remote");
    EXPECT_EQ(map.drives()[2].root, "/media/u/USB STICK");
    EXPECT_EQ(map.drives()[3].root, "/mnt/backup");
    EXPECT_EQ(map.drives()[4].root, "/mnt/cdrom");
    EXPECT_EQ(map.drives()[5].root, "/net/projects");
    // Lookup ignores letter case; letters past the last drive give null.
    ASSERT_NE(map.drive('g'), nullptr);
    EXPECT_EQ(map.drive('g')->type, DriveType::Optical);
    EXPECT_EQ(map.drive('Q'), nullptr);
}

TEST(DriveMap, LettersEndAtZ) {
    std::string text;
    for (int i = 0; i < 30; ++i) {
        text += std::to_string(100 + i) + " 22 0:" + std::to_string(100 + i) + " / /net/s" +
                std::to_string(100 + i) + " rw - nfs server:/s rw\n";
    }
    const DriveMap map(everything("/home/u"), text, nullptr);
    // C plus D to Z makes 24 drives, so 23 of the thirty mounts get letters, s100 through s122.
    // The list has two characters per drive.
    ASSERT_EQ(map.drives().size(), 24u);
    EXPECT_EQ(map.drives().back().letter, 'Z');
    EXPECT_EQ(map.drives().back().root, "/net/s122");
    EXPECT_EQ(map.localDriveList().size(), 48u);
}

TEST(DriveMap, WithoutASharedFolderThereIsNoC) {
    // An empty shared folder leaves C unused rather than moving another mount onto it.
    const DriveMap map(everything({}), kMachine, nullptr);
    EXPECT_EQ(map.drive('C'), nullptr);
    EXPECT_EQ(map.localDriveList().substr(0, 2), "D5");
}

// Accepted remote forms: a drive letter of either case, backslash or slash separators, a bare "C:"
// or "C:\" for the root, and \\tsclient\<letter>\... with the host matched without case. "." and
// empty parts are dropped and ".." is resolved within the drive. Every refusal yields an empty
// path. A ".." above the drive root, even after a descent as in "C:\a\..\..\x", is refused rather
// than clamped, and drive-relative forms such as "C:foo" are refused too.
TEST(DriveMap, ToLocal) {
    const DriveMap map = machine();
    const struct {
        const char* remote;
        fs::path local;
    } cases[] = {
        {"C:\\Users\\x\\a.txt", "/home/u/Users/x/a.txt"},
        {"c:\\a", "/home/u/a"},
        {"C:/a/b", "/home/u/a/b"},
        {"C:", "/home/u"},
        {"C:\\", "/home/u"},
        {"C:\\.\\a\\\\b\\", "/home/u/a/b"},
        {"C:\\a\\..\\b", "/home/u/b"},
        {"C:\\a\\..", "/home/u"},
        {"E:\\photos\\1.jpg", "/media/u/USB STICK/photos/1.jpg"},
        {"\\\\tsclient\\C\\dir\\f", "/home/u/dir/f"},
        {"\\\\TSCLIENT\\e\\x", "/media/u/USB STICK/x"},
        {"//tsclient/D/x", "/home/u/remote/x"},
        {"\\\\tsclient\\C", "/home/u"},
        // Refused: leaving the drive, unknown letters and hosts, other forms.
        {"C:\\..\\etc\\passwd", {}},
        {"C:\\a\\..\\..\\x", {}},
        {"C:..\\x", {}},
        {"\\\\tsclient\\C\\..\\u2", {}},
        {"Q:\\x", {}},
        {"\\\\server\\C\\x", {}},
        {"\\\\tsclient\\CC\\x", {}},
        {"\\\\tsclient", {}},
        {"C:foo", {}},
        {"dir\\file", {}},
        {"\\dir\\file", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(map.toLocal(c.remote), c.local) << c.remote;
    }
}

// toRemote() normalizes lexically and picks the innermost containing drive, so /home/u/remote is
// D, not C. It gives an empty string for paths outside every drive, for ".." climbing out of one,
// and for names holding a backslash, which the remote form could not express.
TEST(DriveMap, ToRemote) {
    const DriveMap map = machine();
    const struct {
        fs::path local;
        const char* remote;
    } cases[] = {
        {"/home/u/a/b.txt", "C:\\a\\b.txt"},
        {"/home/u", "C:\\"},
        {"/home/u/", "C:\\"},
        {"/home/u/./a/../b", "C:\\b"},
        {"/home/u/remote/x", "D:\\x"},  // the innermost drive
        {"/media/u/USB STICK/f", "E:\\f"},
        {"/home/user2/a", ""},
        {"/home/u/../v", ""},
        {"/etc/passwd", ""},
        {"/home/u/a\\b", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(map.toRemote(c.local), c.remote) << c.local;
    }
    // toTsclient() is the same mapping written as \\tsclient\<letter>\..., with the root ending in
    // a backslash.
    EXPECT_EQ(map.toTsclient("/home/u/Docs/a.txt"), "\\\\tsclient\\C\\Docs\\a.txt");
    EXPECT_EQ(map.toTsclient("/home/u"), "\\\\tsclient\\C\\");
    EXPECT_EQ(map.toTsclient("/etc"), "");
}

// With no mount text only C exists. A path through a symlink into C maps by its resolved target,
// and toLocal() of the result leads back to the real file.
TEST(DriveMap, ToRemoteThroughALink) {
    testing::TempDir dir;
    fs::create_directories(dir / "home" / "docs");
    fs::create_directory_symlink(dir / "home" / "docs", dir / "link");
    const DriveMap map(everything(dir / "home"), "", nullptr);
    EXPECT_EQ(map.toRemote(dir / "link" / "a.txt"), "C:\\docs\\a.txt");
    EXPECT_EQ(map.toLocal(map.toRemote(dir / "home" / "docs" / "a.txt")),
              dir / "home" / "docs" / "a.txt");
}

// Turning removable off drops the USB stick, /dev/sdc1 and the optical disc together. Turning
// network off drops the sshfs mount and /net/projects. Letters are reassigned each time, so F is
// the disc in one map and absent in another.
TEST(DriveMap, RemovableMediaAndNetworkMountsOnlyWhenAllowed) {
    EXPECT_EQ(machine(false, false).localDriveList(), "C1");
    EXPECT_EQ(machine(true, false).localDriveList(), "C1D4E4F2");
    EXPECT_EQ(machine(false, true).localDriveList(), "C1D5E5");
}

// The sandbox's home with the folders that must stay private.
struct UserFolders {
    fs::path home = std::getenv("HOME");
    DriveOptions options = userDriveOptions();
};

// mayShareFolder() refuses the home folder itself however it is spelled, and its parents up to /.
// It also refuses the configuration folder with its parent and subfolders, the data folder,
// ~/.ssh, symlinks reaching any of these, and relative or empty paths. Home subfolders pass even
// when missing, as Music is never created.
TEST(DriveMap, NeverSharesHomeConfigurationOrKeys) {
    const UserFolders u;
    fs::create_directories(u.home / "Documents" / "sub");
    fs::create_directories(u.home / ".ssh");
    fs::create_directories(configDir());
    fs::create_directory_symlink(u.home / ".ssh", u.home / "Documents" / "keys");
    fs::create_directory_symlink(u.home, u.home / "Documents" / "all");
    const struct {
        fs::path folder;
        bool shared;
    } cases[] = {
        {u.home / "Documents", true},
        {u.home / "Documents" / "sub", true},
        {u.home / "Music", true},
        {u.home, false},
        {u.home / ".", false},
        {u.home / "Documents" / "..", false},
        {u.home.parent_path(), false},
        {"/", false},
        {configDir(), false},
        {configDir() / "sub", false},
        {configDir().parent_path(), false},  // holds our configuration
        {dataDir(), false},
        {u.home / ".ssh", false},
        {u.home / "Documents" / "keys", false},  // a link to ~/.ssh
        {u.home / "Documents" / "all", false},   // a link to the home folder
        {"Documents", false},
        {{}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mayShareFolder(c.folder, u.options), c.shared) << c.folder;
    }
}

TEST(DriveMap, SharedFolderComesFromTheSettings) {
    const UserFolders u;
    testing::TempDir settings;
    // Points SettingsFile at a single ZepClient.ini in the temporary folder for the whole test;
    // the variable is unset at the end.
    ASSERT_EQ(setenv("ZEP_SETTINGS_DIR", settings.path().c_str(), 1), 0);
    const fs::path docs = u.home / "Dokumente";
    fs::create_directories(docs);
    fs::create_directories(u.home / "Documents");
    fs::create_directories(u.home / "Work");
    const fs::path userDirs = fs::path(std::getenv("XDG_CONFIG_HOME")) / "user-dirs.dirs";
    // $HOME in user-dirs.dirs is expanded, so with no SharedFolder key C becomes ~/Dokumente
    // rather than ~/Documents.
    std::ofstream(userDirs)
        << "# written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
    const auto mapWith = [&](const std::string& ini) {
        std::ofstream(settings.path() / "ZepClient.ini", std::ios::trunc) << ini;
        return DriveMap(userDriveOptions(), "", nullptr);
    };
    struct Case {
        std::string ini;
        std::optional<fs::path> c;
    };
    // A SharedFolder key naming an existing absolute folder that may be shared replaces that
    // default. The home folder, a missing folder, the settings folder and a relative name leave no
    // C at all, with no fallback to the default.
    const Case table[] = {
        {"", docs},
        {"[Local Property]\nSharedFolder=" + (u.home / "Work").string() + "\n", u.home / "Work"},
        {"[Local Property]\nSharedFolder=" + u.home.string() + "\n", std::nullopt},
        {"[Local Property]\nSharedFolder=" + (u.home / "Missing").string() + "\n", std::nullopt},
        {"[Local Property]\nSharedFolder=" + settings.path().string() + "\n", std::nullopt},
        {"[Local Property]\nSharedFolder=Work\n", std::nullopt},
    };
    for (const Case& c : table) {
        const DriveMap map = mapWith(c.ini);
        const Drive* drive = map.drive('C');
        ASSERT_EQ(drive != nullptr, c.c.has_value()) << c.ini;
        if (drive) {
            EXPECT_EQ(drive->root, *c.c) << c.ini;
        }
    }
    // Removable media and network mounts only on request.
    std::ofstream(settings.path() / "ZepClient.ini", std::ios::trunc) << "";
    EXPECT_FALSE(userDriveOptions().mapRemovable);
    EXPECT_FALSE(userDriveOptions().mapNetwork);
    std::ofstream(settings.path() / "ZepClient.ini", std::ios::trunc)
        << "[Local Property]\nMapRemovable=1\nMapNetwork=1\n";
    EXPECT_TRUE(userDriveOptions().mapRemovable);
    EXPECT_TRUE(userDriveOptions().mapNetwork);
    // Without the user's folder list, Documents in the home folder.
    fs::remove(userDirs);
    std::ofstream(settings.path() / "ZepClient.ini", std::ios::trunc) << "";
    ASSERT_NE(mapWith("").drive('C'), nullptr);
    EXPECT_EQ(mapWith("").drive('C')->root, u.home / "Documents");
    unsetenv("ZEP_SETTINGS_DIR");
}

TEST(DriveMap, ADocumentsFolderOutsideTheDrivesIsSharedForTheLaunch) {
    const UserFolders u;
    fs::create_directories(u.home / "Documents");
    fs::create_directories(u.home / "Downloads");
    fs::create_directories(u.home / ".ssh");
    DriveOptions options = u.options;
    options.sharedFolder = u.home / "Documents";
    DriveMap map(options, "", nullptr);
    // A folder already inside C is accepted without adding a drive.
    EXPECT_TRUE(map.addLaunchFolder(u.home / "Documents"));  // inside C already
    EXPECT_EQ(map.localDriveList(), "C1");
    // Folders that may not be shared, and missing ones, are refused and change nothing.
    EXPECT_FALSE(map.addLaunchFolder(u.home / ".ssh"));
    EXPECT_FALSE(map.addLaunchFolder(u.home));
    EXPECT_FALSE(map.addLaunchFolder(u.home / "Missing"));
    EXPECT_EQ(map.localDriveList(), "C1");
    // An acceptable folder outside the drives gets the next free letter, D, with the same kind
    // digit as C.
    EXPECT_TRUE(map.addLaunchFolder(u.home / "Downloads"));
    EXPECT_EQ(map.localDriveList(), "C1D1");
    EXPECT_EQ(map.toTsclient(u.home / "Downloads" / "a.doc"), "\\\\tsclient\\D\\a.doc");
}

}  // namespace
}  // namespace zep::platform
