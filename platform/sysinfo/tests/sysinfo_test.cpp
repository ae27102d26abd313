/*
 * Tests the machine-identity helpers in three layers: pure formatting rules (digest, CPUID text,
 * volume serial, adapter address, computer name), then the readers for disk serial, adapter
 * address and root filesystem UUID run against a fake root that FakeTree builds, and finally the
 * live calls and the client fingerprint choice on this machine. The fake-root tests pass the
 * tree's path where the live calls take none, so the same parsing is checked against files the
 * test controls. The fingerprint test points ZEP_SETTINGS_DIR at a temporary folder through
 * ScopedEnv and rewrites the settings file between calls.
 */
#include "platform/sysinfo/sysinfo.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <sched.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testing/tempdir.h"

namespace zep::platform::sysinfo {
namespace {

namespace fs = std::filesystem;
using zep::testing::TempDir;
using zep::testing::writeFile;

// Each digest is eight upper-case hex digits. For "abc", the digits at positions 0, 4, 8 and so on
// up to 28 of the 32-digit hex in the comment are 9,5,3,4,d,3,2,7, which upper-cased give
// 9534D327. Empty input still yields a full digest, and multi-byte text is hashed byte by byte.
TEST(FingerprintDigest, KeepsEveryFourthDigitUpperCased) {
    const struct {
        std::string text;
        std::string digest;
    } cases[] = {
        {"abc", "9534D327"},                       // 900150983cd24fb0d6963f7d28e17f72
        {"", "D88BE0E4"},                          // every source missing
        {"A", "76E0132B"},                         //
        {"\xE4\xB8\xAD\xE6\x96\x87", "AC9C0004"},  // bytes, not characters
        {"0-", "C192D1BC"},                        // the volume text of an unknown serial
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fingerprintDigest(c.text), c.digest) << c.text;
    }
}

TEST(FormattingRules, ProcessorVolumeAdapterAndComputerTexts) {
    // Each register becomes eight zero-padded upper-case hex digits, and the four are joined by
    // dashes into a 35-character text. The second call shows 0xA padded to 0000000A and 0xffffffff
    // printed as FFFFFFFF.
    EXPECT_EQ(cpuidText(0x000906EA, 0x01100800, 0x7FFAFBFF, 0xBFEBFBFF),
              "000906EA-01100800-7FFAFBFF-BFEBFBFF");
    EXPECT_EQ(cpuidText(0, 0xA, 0xffffffff, 1), "00000000-0000000A-FFFFFFFF-00000001");

    // The volume text is the serial's unpadded upper-case hex, split after its fourth digit.
    // 0x1A2B3C4 gives 1A2B3C4 and so 1A2B-3C4, and 0x10000 gives 10000 and so 1000-0. A serial of
    // four digits or fewer keeps an empty second half, as ABC- and 0- show.
    const struct {
        std::uint32_t serial;
        std::string text;
    } volumes[] = {
        {0x1A2B3C4D, "1A2B-3C4D"}, {0x1A2B3C4, "1A2B-3C4"}, {0xABC, "ABC-"},
        {0xFFFF, "FFFF-"},         {0x10000, "1000-0"},     {0, "0-"},
    };
    for (const auto& v : volumes) {
        EXPECT_EQ(volumeTextFromSerial(v.serial), v.text) << std::hex << v.serial;
    }

    // The serial is the last eight hex digits of the UUID once dashes are dropped: the ext4-style
    // UUID ends in 08d823a6, giving 0x08D823A6. Shorter texts such as 1234 are taken whole, and
    // empty or non-hex text gives 0.
    const struct {
        std::string uuid;
        std::uint32_t serial;
    } uuids[] = {
        {"1A2B-3C4D", 0x1A2B3C4D},                             // FAT: the serial itself
        {"0123456789ABCDEF", 0x89ABCDEF},                      // NTFS: its low half
        {"3e6be9de-8139-11d1-9106-a43f08d823a6", 0x08D823A6},  // ext4, xfs, btrfs
        {"1234", 0x1234},
        {"", 0},
        {"not-a-uuid", 0},
    };
    for (const auto& u : uuids) {
        EXPECT_EQ(volumeSerialFromUuid(u.uuid), u.serial) << u.uuid;
    }

    // Only six colon-separated two-digit hex pairs are accepted. The trailing newline sysfs writes
    // is tolerated, letters are upper-cased and colons become dashes. Five pairs, a longer
    // link-layer address, dash separators or a non-hex digit each give an empty text.
    const struct {
        std::string sysfs;
        std::string text;
    } addresses[] = {
        {"00:1a:2b:3c:4d:5e\n", "00-1A-2B-3C-4D-5E"},
        {"AA:bb:CC:dd:EE:ff", "AA-BB-CC-DD-EE-FF"},
        {"00:1a:2b:3c:4d", ""},                                      // too short
        {"80:00:02:08:fe:80:00:00:00:00:00:00:00:02:c9:03:00", ""},  // not Ethernet
        {"00-1a-2b-3c-4d-5e", ""},
        {"00:1g:2b:3c:4d:5e", ""},
        {"", ""},
    };
    for (const auto& a : addresses) {
        EXPECT_EQ(adapterAddressText(a.sysfs), a.text) << a.sysfs;
    }

    // The host name is cut at its first dot, upper-cased and limited to fifteen characters, so
    // averyveryverylonghostname keeps averyveryverylo.
    const struct {
        std::string host;
        std::string name;
    } hosts[] = {
        {"desk-12", "DESK-12"},
        {"workstation.example.org", "WORKSTATION"},
        {"averyveryverylonghostname", "AVERYVERYVERYLO"},
        {"", ""},
    };
    for (const auto& h : hosts) {
        EXPECT_EQ(computerNameFrom(h.host), h.name) << h.host;
    }
}

// A fake root with the parts of /sys, /run/udev, /proc and /dev the readers look at.
class FakeTree : public ::testing::Test {
  protected:
    // Missing parent folders are created first, so a deep path such as sys/block/sda/dev can be
    // written in one call.
    void file(const std::string& relative, const std::string& text) {
        fs::create_directories((tree_ / relative).parent_path());
        writeFile(tree_ / relative, text);
    }
    void dir(const std::string& relative) { fs::create_directories(tree_ / relative); }
    // The target is stored as given, so a relative target such as ../../sda2 is relative to the
    // link's own folder in the fake tree.
    void link(const std::string& relative, const std::string& target) {
        fs::create_directories((tree_ / relative).parent_path());
        fs::create_symlink(target, tree_ / relative);
    }
    // A block device: its dev numbers and, when real, a device folder.
    void disk(const std::string& name, const std::string& dev, bool real, bool removable = false) {
        // The dev file holds major:minor, which the disk tests also use to name the matching udev
        // record, as b8:0 for 8:0.
        file("sys/block/" + name + "/dev", dev + "\n");
        file("sys/block/" + name + "/removable", removable ? "1\n" : "0\n");
        // In these tests, a device folder is what separates a real disk from the loop and
        // device-mapper entries.
        if (real) {
            dir("sys/block/" + name + "/device");
        }
    }
    void adapter(const std::string& name, const std::string& address, bool physical) {
        file("sys/class/net/" + name + "/address", address + "\n");
        // Only adapters with a device folder count as physical; lo, br0 and zt0 are made without
        // one.
        if (physical) {
            dir("sys/class/net/" + name + "/device");
        }
    }
    // The root line sits between a /proc and a /run entry, so the reader has to pick the line
    // mounted on / rather than the first one. Each call replaces the whole file, and rootLine may
    // itself hold more than one line.
    void mountinfo(const std::string& rootLine) {
        file("proc/self/mountinfo", "22 28 0:21 / /proc rw,nosuid - proc proc rw\n" + rootLine +
                                        "\n30 28 0:25 / /run rw - tmpfs tmpfs rw\n");
    }

    // temp_ is declared before tree_, so it already exists when tree_ is initialised from its
    // path; members are initialised in declaration order.
    TempDir temp_;
    fs::path tree_ = temp_.path();
};

// loop0 and dm-0 have no device folder and mmcblk0 is removable, so sda is the first real fixed
// disk. Its udev ID_SERIAL_SHORT wins over its own ID_SERIAL, over sdb's serial and over the
// card's.
TEST_F(FakeTree, DiskSerialIsTheFirstRealFixedDisksSerial) {
    disk("loop0", "7:0", false);
    disk("dm-0", "253:0", false);
    disk("mmcblk0", "179:0", true, /*removable=*/true);
    disk("sda", "8:0", true);
    disk("sdb", "8:16", true);
    file("run/udev/data/b8:0",
         "S:disk/by-id/ata-X\nE:ID_SERIAL=Disk_WD-123\nE:ID_SERIAL_SHORT=WD-WX11A\n");
    file("run/udev/data/b8:16", "E:ID_SERIAL_SHORT=SECOND\n");
    file("run/udev/data/b179:0", "E:ID_SERIAL_SHORT=CARD\n");
    EXPECT_EQ(diskSerialText(tree_), "WD-WX11A");
}

// With no udev record, the serial comes from the device's sysfs serial file. It is trimmed of
// surrounding spaces and the newline, then kept to its first twenty characters.
TEST_F(FakeTree, DiskSerialFallsBackToSysfsAndIsCutToTwentyCharacters) {
    disk("nvme0n1", "259:0", true);
    file("sys/block/nvme0n1/device/serial", "  S4EWNX0R123456789012345  \n");
    EXPECT_EQ(diskSerialText(tree_), "S4EWNX0R123456789012");
}

TEST_F(FakeTree, DiskSerialFromVirtioAndUnitSerialPage) {
    {
        // A separate tree keeps the virtio disk apart from the sda written below; tree_ points
        // back to temp_ once other's block ends.
        TempDir other;
        tree_ = other.path();
        disk("vda", "254:0", true);
        // The explicit length 11 keeps the three trailing NUL bytes in the std::string; the reader
        // drops them and leaves VIRTIO-7.
        file("sys/block/vda/serial", std::string("VIRTIO-7\0\0\0", 11));
        EXPECT_EQ(diskSerialText(tree_), "VIRTIO-7");
    }
    tree_ = temp_.path();
    disk("sda", "8:0", true);
    // The page is four header bytes, the last holding the count 6 of bytes that follow, then "
    // ZX981", whose leading space is trimmed. The explicit length 10 keeps the leading zero bytes.
    file("sys/block/sda/device/vpd_pg80", std::string("\x00\x80\x00\x06 ZX981", 10));
    EXPECT_EQ(diskSerialText(tree_), "ZX981");
}

TEST_F(FakeTree, DiskSerialIsEmptyWithoutDisksOrSerial) {
    EXPECT_EQ(diskSerialText(tree_), "");
    disk("loop0", "7:0", false);
    // A udev serial on a loop device is ignored, because the loop entry has no device folder.
    file("run/udev/data/b7:0", "E:ID_SERIAL_SHORT=LOOP\n");
    EXPECT_EQ(diskSerialText(tree_), "");
    disk("sda", "8:0", true);  // the first disk has no serial: a later one does not count
    disk("sdb", "8:16", true);
    file("run/udev/data/b8:16", "E:ID_SERIAL_SHORT=SECOND\n");
    EXPECT_EQ(diskSerialText(tree_), "");
}

TEST_F(FakeTree, AdapterTextIsTheLastPhysicalAdaptersAddress) {
    // This lookup supplies no permanent address, so only the current sysfs address counts.
    const auto none = [](const std::string&) { return std::string(); };
    EXPECT_EQ(networkAdapterText(tree_, none), "");
    adapter("lo", "00:00:00:00:00:00", false);
    adapter("br0", "02:42:ac:11:00:01", false);
    adapter("eth0", "00:1a:2b:3c:4d:5e", true);
    EXPECT_EQ(networkAdapterText(tree_, none), "00-1A-2B-3C-4D-5E");
    adapter("wlan0", "a4:5e:60:01:02:03", true);
    adapter("wwan0", "", true);  // unreadable: skipped, not blanking the result
    adapter("zt0", "9e:11:22:33:44:55", false);
    // zt0 has an address but no device folder, so wlan0's address stays the answer.
    EXPECT_EQ(networkAdapterText(tree_, none), "A4-5E-60-01-02-03");
}

TEST_F(FakeTree, AdapterTextPrefersThePermanentAddressOverARandomisedOne) {
    // wlan0's current address is one the desktop randomised; its driver still knows
    // the burnt-in one. eth0's driver tells none (or a damaged one): the current counts.
    adapter("eth0", "00:1a:2b:3c:4d:5e", true);
    adapter("wlan0", "3a:91:c4:07:aa:10", true);
    // "not an address" fails address parsing, so eth0 falls back to its current address. The
    // second expectation shows this once wlan0 is gone.
    const std::map<std::string, std::string> permanent = {{"wlan0", "a4:5e:60:01:02:03"},
                                                          {"eth0", "not an address"}};
    const auto lookup = [&permanent](const std::string& name) {
        const auto it = permanent.find(name);
        return it == permanent.end() ? std::string() : it->second;
    };
    EXPECT_EQ(networkAdapterText(tree_, lookup), "A4-5E-60-01-02-03");
    std::filesystem::remove_all(tree_ / "sys/class/net/wlan0");
    EXPECT_EQ(networkAdapterText(tree_, lookup), "00-1A-2B-3C-4D-5E");
    // A name no adapter has is asked of the kernel and answers nothing.
    EXPECT_EQ(permanentAdapterAddress("zepnone0"), "");
    // Forty characters exceeds the kernel's limit on interface names, and the lookup answers empty
    // rather than failing.
    EXPECT_EQ(permanentAdapterAddress(std::string(40, 'x')), "");
}

TEST_F(FakeTree, RootUuidFromUdevByUuidLinksOrMountSource) {
    mountinfo("28 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw");
    // With no sys/dev/block entry and no by-uuid link, the UUID is empty and the volume text is
    // 0-, the text of serial 0.
    EXPECT_EQ(rootFilesystemUuid(tree_), "");
    EXPECT_EQ(volumeText(tree_), "0-");

    // by-uuid, matched through the device's sysfs name
    link("sys/dev/block/8:2", "../../devices/pci0000:00/ata1/block/sda/sda2");
    link("dev/disk/by-uuid/1A2B-3C4D", "../../sda1");
    link("dev/disk/by-uuid/3e6be9de-8139-11d1-9106-a43f08d823a6", "../../sda2");
    EXPECT_EQ(rootFilesystemUuid(tree_), "3e6be9de-8139-11d1-9106-a43f08d823a6");
    // The UUID's last eight digits 08d823a6 give serial 0x08D823A6, printed as 8D823A6 and split
    // into 8D82-3A6.
    EXPECT_EQ(volumeText(tree_), "8D82-3A6");

    // udev's record wins
    file("run/udev/data/b8:2", "E:ID_FS_TYPE=ext4\nE:ID_FS_UUID=0123-ABCD\n");
    // ID_FS_UUID 0123-ABCD gives serial 0x0123ABCD and text 123ABCD, so 123A-BCD, even though the
    // by-uuid link is still there.
    EXPECT_EQ(volumeText(tree_), "123A-BCD");
}

TEST_F(FakeTree, RootUuidOfAnonymousDeviceAndOverlay) {
    // Device 0:31 has no sys/dev/block entry, so the match goes by the mount source /dev/nvme0n1p3
    // against the link target's name. The UUID's last eight digits give 1A2B-3C4D, and the /@
    // subvolume root does not get in the way.
    link("dev/disk/by-uuid/c0ffee00-0000-4000-8000-00001A2B3C4D", "../../nvme0n1p3");
    mountinfo("28 1 0:31 /@ / rw - btrfs /dev/nvme0n1p3 rw,subvol=/@");
    EXPECT_EQ(volumeText(tree_), "1A2B-3C4D");

    // Two lines mount on /, and the later overlay one is the mount in effect. It has no UUID
    // source, so the result is empty rather than the btrfs UUID.
    mountinfo(
        "28 1 0:31 /@ / rw - btrfs /dev/nvme0n1p3 rw\n"
        "40 28 0:52 / / rw - overlay overlay rw,lowerdir=/x");  // a later mount hides it
    EXPECT_EQ(rootFilesystemUuid(tree_), "");
}

// Without udev: the UUID from the superblock of the device the mount names.
TEST_F(FakeTree, RootUuidFromTheSuperblock) {
    // These 16 bytes, printed as lower-case 8-4-4-4-12 hex, are the text each filesystem case
    // below expects.
    const std::string uuid = "\x3e\x6b\xe9\xde\x81\x39\x11\xd1\x91\x06\xa4\x3f\x08\xd8\x23\xa6";
    std::string ext4(4096, '\0');
    // The ext4 superblock starts 1024 bytes in; the reader checks two bytes at its offset 0x38 and
    // takes the UUID from offset 0x68.
    ext4.replace(1024 + 0x38, 2, "\x53\xEF");
    ext4.replace(1024 + 0x68, 16, uuid);
    // The mount source /dev/vda is read under the fake root, so this file stands in for the block
    // device.
    file("dev/vda", ext4);
    mountinfo("28 1 254:0 / / rw - ext4 /dev/vda rw");
    EXPECT_EQ(rootFilesystemUuid(tree_), "3e6be9de-8139-11d1-9106-a43f08d823a6");
    EXPECT_EQ(volumeText(tree_), "8D82-3A6");

    std::string xfs(4096, '\0');
    // For XFS, the marker is at the very start of the device and the UUID at byte 32.
    xfs.replace(0, 4, "XFSB");
    xfs.replace(32, 16, uuid);
    file("dev/vda", xfs);
    EXPECT_EQ(rootFilesystemUuid(tree_), "3e6be9de-8139-11d1-9106-a43f08d823a6");

    // The btrfs superblock is at 65536, so the buffer has to reach past 65536 plus 0x48 to hold
    // the marker; 70000 does.
    std::string btrfs(70000, '\0');
    btrfs.replace(65536 + 0x40, 8, "_BHRfS_M");
    btrfs.replace(65536 + 0x20, 16, uuid);
    file("dev/vda", btrfs);
    EXPECT_EQ(rootFilesystemUuid(tree_), "3e6be9de-8139-11d1-9106-a43f08d823a6");

    file("dev/vda", std::string(4096, '\0'));  // some other filesystem
    EXPECT_EQ(rootFilesystemUuid(tree_), "");
    // Five bytes cannot hold any superblock, so the read falls short and gives empty.
    file("dev/vda", "short");
    EXPECT_EQ(rootFilesystemUuid(tree_), "");
}

#if defined(__x86_64__) || defined(__i386__)
TEST(ProcessorText, OneTextPerProcessorAndAffinityRestored) {
    cpu_set_t before;
    // The affinity mask is read before and after, to show that processorText puts back any mask it
    // changes while visiting processors.
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    const std::string text = processorText();
    cpu_set_t after;
    ASSERT_EQ(sched_getaffinity(0, sizeof after, &after), 0);
    EXPECT_TRUE(CPU_EQUAL(&before, &after));

    // CPU_COUNT gives the processors this thread may run on, one 35-character text each, with no
    // separator between them.
    const int processors = CPU_COUNT(&before);
    ASSERT_EQ(text.size(), static_cast<size_t>(processors) * 35) << text;
    const std::regex one("[0-9A-F]{8}-[0-9A-F]{8}-[0-9A-F]{8}-[0-9A-F]{8}");
    std::set<std::string> distinct;
    for (int i = 0; i < processors; ++i) {
        const std::string part = text.substr(static_cast<size_t>(i) * 35, 35);
        EXPECT_TRUE(std::regex_match(part, one)) << part;
        distinct.insert(part);
    }
    // Each processor's local APIC id (EBX bits 24..31) differs.
    EXPECT_EQ(distinct.size(), static_cast<size_t>(processors));
}
#endif

// Sets an environment variable for one test and restores it afterwards.
class ScopedEnv {
  public:
    // The old value is copied before setenv, because the pointer getenv returned may not survive
    // the change.
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        setenv(name, value.c_str(), 1);
    }
    // If the variable did not exist before, it is unset, so a test cannot leave one behind.
    ~ScopedEnv() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

  private:
    // Only the pointer is kept, so name must outlive the object, as a string literal does.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(ClientFingerprint, UseChoosesBetweenHardwareAndVolumeReadOnEveryCall) {
    // A hardware fingerprint is A plus an eight-digit digest, and a volume fingerprint is B plus
    // one.
    const std::regex hardware("A[0-9A-F]{8}");
    const std::regex volume("B[0-9A-F]{8}");
    EXPECT_TRUE(std::regex_match(hardwareFingerprint(), hardware));
    EXPECT_TRUE(std::regex_match(volumeFingerprint(), volume));
    // The processor part is CPUID read on each processor in turn; where the system
    // does not really pin a thread (some sandboxes accept the affinity and ignore it)
    // it changes between calls, so the hardware fingerprint is compared by its form,
    // and the parts that must not change by value.
    EXPECT_EQ(diskSerialText(), diskSerialText());
    EXPECT_EQ(networkAdapterText(), networkAdapterText());
    // The volume fingerprint is B followed by the digest of the current volume text.
    EXPECT_EQ(volumeFingerprint(), "B" + fingerprintDigest(volumeText()));
    EXPECT_TRUE(std::regex_match(fingerprintFor(0), hardware));
    // fingerprintFor(0) chooses hardware, while -1 gives the same result as the volume
    // fingerprint.
    EXPECT_EQ(fingerprintFor(-1), volumeFingerprint());

    TempDir settings;
    // Settings are read from the folder ZEP_SETTINGS_DIR names, here an empty temporary folder, so
    // with no file the default USE 0 applies.
    ScopedEnv env("ZEP_SETTINGS_DIR", settings.path().string());
    EXPECT_TRUE(std::regex_match(clientFingerprint(), hardware));  // no file: USE 0
    const struct {
        std::string file;
        bool volumeChosen;
    } cases[] = {
        {"[FingerPrints]\r\nUSE=1\r\n", true},
        {"[FingerPrints]\r\nUSE=0\r\n", false},
        {"[FingerPrints]\r\nUSE=7\r\n", true},
        {"[FingerPrints]\r\nUSE=yes\r\n", false},  // not a number: the default
        {"[Other]\r\nUSE=1\r\n", false},
    };
    // Each case rewrites the file before calling, so a changed USE has to show on the very next
    // call. The numbers 1 and 7 choose the volume, while yes and a USE outside [FingerPrints] fall
    // back to hardware.
    for (const auto& c : cases) {
        writeFile(settings / "ZepClient.ini", c.file);
        if (c.volumeChosen) {
            EXPECT_EQ(clientFingerprint(), volumeFingerprint()) << c.file;
        } else {
            EXPECT_TRUE(std::regex_match(clientFingerprint(), hardware)) << c.file;
        }
    }
}

TEST(ComputerDetails, NameAndAddressesOfThisMachine) {
    // The live name obeys computerNameFrom's rules: not empty, at most fifteen characters, no dot
    // and no lower-case letters.
    const std::string name = computerName();
    EXPECT_FALSE(name.empty());
    EXPECT_LE(name.size(), 15u);
    EXPECT_EQ(name.find('.'), std::string::npos);
    for (const char c : name) {
        EXPECT_FALSE(c >= 'a' && c <= 'z') << name;
    }

    // The addresses are comma separated; an empty list passes, since the loop then checks nothing.
    std::istringstream list(localIpv4Addresses());
    for (std::string address; std::getline(list, address, ',');) {
        in_addr parsed{};
        EXPECT_EQ(inet_pton(AF_INET, address.c_str(), &parsed), 1) << address;
        EXPECT_FALSE(address.starts_with("127.")) << address;
    }
}

}  // namespace
}  // namespace zep::platform::sysinfo
