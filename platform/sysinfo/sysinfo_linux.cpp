#include "platform/sysinfo/sysinfo.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <system_error>
#include <vector>

#include "common/bytes/record.h"
#include "common/encoding/md5.h"
#include "common/text/hex.h"
#include "common/text/text.h"
#include "platform/base/settings.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace zep::platform::sysinfo {
namespace fs = std::filesystem;

namespace {

// Below `root`: an absolute system path re-rooted ("/sys/block" -> root/sys/block).
fs::path under(const fs::path& root, std::string_view absolute) {
    return root / fs::path(absolute).relative_path();
}

std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return {};
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sorted names of the entries of a folder; empty when it cannot be listed.
std::vector<std::string> entryNames(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A value "E:KEY=value" of a udev database record; empty when absent.
std::string udevProperty(const fs::path& root, std::string_view device, std::string_view key) {
    std::istringstream in(readText(under(root, "/run/udev/data") / device));
    const std::string prefix = "E:" + std::string(key) + "=";
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(prefix)) {
            return std::string(text::trimmed(std::string_view(line).substr(prefix.size())));
        }
    }
    return {};
}

bool present(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// The SCSI unit serial number page as sysfs gives it: a 4-byte header whose last
// byte is the length, then the serial.
std::string vpdSerial(const std::string& page) {
    bytes::RecordReader reader(page);
    reader.skip(3);
    const std::size_t length = reader.u8();
    if (!reader.ok()) {
        return {};
    }
    // A serial cut short by the page is kept as far as it goes.
    return std::string(reader.bytes(std::min(length, reader.remaining())));
}

// The serial rule of the disk text: up to the first NUL, at most 20 characters,
// surrounding blanks removed.
std::string serialText(std::string serial) {
    serial = serial.substr(0, serial.find('\0'));
    return std::string(text::trimmed(text::trimmed(serial).substr(0, 20)));
}

// The fields of the mountinfo line of the root mount (the last one: later mounts over
// "/" hide earlier ones): major:minor and the mount source.
struct RootMount {
    std::string device;  // "8:1"
    std::string source;  // "/dev/sda1"
};

std::optional<RootMount> rootMount(const fs::path& root) {
    std::istringstream in(readText(under(root, "/proc/self/mountinfo")));
    std::optional<RootMount> found;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, subtree, mountPoint;
        if (!(fields >> id >> parent >> device >> subtree >> mountPoint) || mountPoint != "/") {
            continue;
        }
        const std::size_t dash = line.find(" - ");
        std::string fsType, source;
        if (dash != std::string::npos) {
            std::istringstream tail(line.substr(dash + 3));
            tail >> fsType >> source;
        }
        found = RootMount{device, source};
    }
    return found;
}

std::string uuidByName(const fs::path& root, const std::string& deviceName) {
    if (deviceName.empty()) {
        return {};
    }
    const fs::path byUuid = under(root, "/dev/disk/by-uuid");
    for (const std::string& uuid : entryNames(byUuid)) {
        std::error_code ec;
        const fs::path target = fs::read_symlink(byUuid / uuid, ec);
        if (!ec && target.filename() == deviceName) {
            return uuid;
        }
    }
    return {};
}

std::string uuidText(const unsigned char* bytes) {
    std::string text;
    for (int i = 0; i < 16; ++i) {
        text += text::HexEncodeLower(std::string_view(reinterpret_cast<const char*>(bytes + i), 1));
        if (i == 3 || i == 5 || i == 7 || i == 9) {
            text += '-';
        }
    }
    return text;
}

// The UUID an ext2/3/4, XFS or btrfs superblock holds, as blkid writes it; empty for
// other filesystems or an unreadable device.
std::string superblockUuid(const fs::path& device) {
    std::ifstream in(device, std::ios::binary);
    if (!in) {
        return {};
    }
    const auto read = [&in](std::streamoff offset, std::size_t size) {
        std::string bytes(size, '\0');
        in.clear();
        in.seekg(offset);
        in.read(bytes.data(), static_cast<std::streamsize>(size));
        return in.gcount() == static_cast<std::streamsize>(size) ? bytes : std::string();
    };
    const auto uuidAt = [&read](std::streamoff offset) {
        const std::string bytes = read(offset, 16);
        return bytes.size() == 16 ? uuidText(reinterpret_cast<const unsigned char*>(bytes.data()))
                                  : std::string();
    };
    if (read(1024 + 0x38, 2) == "\x53\xEF") {  // ext2/3/4: s_magic, then s_uuid
        return uuidAt(1024 + 0x68);
    }
    if (read(0, 4) == "XFSB") {  // sb_uuid
        return uuidAt(32);
    }
    if (read(65536 + 0x40, 8) == "_BHRfS_M") {  // btrfs fsid
        return uuidAt(65536 + 0x20);
    }
    return {};
}

}  // namespace

std::string fingerprintDigest(std::string_view text) {
    const std::string hex = encoding::Md5Hex(text);
    std::string digest;
    for (std::size_t i = 0; i < hex.size() && digest.size() < 8; i += 4) {
        digest += text::upperAscii(hex[i]);
    }
    return digest;
}

std::string cpuidText(std::uint32_t eax, std::uint32_t ebx, std::uint32_t ecx, std::uint32_t edx) {
    char text[40];
    std::snprintf(text, sizeof text, "%.8X-%.8X-%.8X-%.8X", eax, ebx, ecx, edx);
    return text;
}

namespace {

// Leaf 1 of the processor the calling thread runs on; empty without CPUID.
std::string cpuidLeaf1() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) {
        return {};
    }
    return cpuidText(eax, ebx, ecx, edx);
#else
    return {};
#endif
}

}  // namespace

std::string processorText() {
    cpu_set_t saved;
    CPU_ZERO(&saved);
    if (sched_getaffinity(0, sizeof saved, &saved) != 0) {
        return {};
    }
    // The processors this process may run on, in order. (The system's whole list
    // would stop the loop at the first processor a container or cpuset withholds.)
    std::string text;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &saved)) {
            continue;
        }
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0) {
            break;
        }
        text += cpuidLeaf1();
    }
    sched_setaffinity(0, sizeof saved, &saved);
    return text;
}

std::string diskSerialText(const fs::path& root) {
    const fs::path blocks = under(root, "/sys/block");
    for (const std::string& name : entryNames(blocks)) {
        const fs::path disk = blocks / name;
        // Loop, RAM, device-mapper and md devices have no device behind them; removable
        // media (card readers, optical drives) are not the computer's disk.
        if (!present(disk / "device") || text::trimmed(readText(disk / "removable")) == "1") {
            continue;
        }
        const std::string dev(text::trimmed(readText(disk / "dev")));
        std::string serial =
            dev.empty() ? std::string() : udevProperty(root, "b" + dev, "ID_SERIAL_SHORT");
        if (serial.empty()) {
            serial = readText(disk / "device" / "serial");  // NVMe, some SCSI
        }
        if (text::trimmed(serial).empty()) {
            serial = readText(disk / "serial");  // virtio
        }
        if (text::trimmed(serial).empty()) {
            serial = vpdSerial(readText(disk / "device" / "vpd_pg80"));
        }
        return serialText(serial);
    }
    return {};
}

std::string adapterAddressText(std::string_view sysfsAddress) {
    const std::string address(text::trimmed(sysfsAddress));
    // "xx:xx:xx:xx:xx:xx"
    if (address.size() != 17) {
        return {};
    }
    std::string text;
    for (std::size_t i = 0; i < address.size(); ++i) {
        const char c = address[i];
        if (i % 3 == 2) {
            if (c != ':') {
                return {};
            }
            text += '-';
        } else {
            if (text::HexDigitValue(c) < 0) {
                return {};
            }
            text += text::upperAscii(c);
        }
    }
    return text;
}

std::string permanentAdapterAddress(const std::string& interfaceName) {
    if (interfaceName.empty() || interfaceName.size() >= IFNAMSIZ) {
        return {};
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return {};
    }
    // ethtool_perm_addr ends in a flexible array: room for the longest link-layer
    // address the kernel has (MAX_ADDR_LEN, 32 bytes).
    constexpr std::uint32_t kMaxAddressBytes = 32;
    alignas(
        ethtool_perm_addr) unsigned char buffer[sizeof(ethtool_perm_addr) + kMaxAddressBytes] = {};
    auto* request = reinterpret_cast<ethtool_perm_addr*>(buffer);
    request->cmd = ETHTOOL_GPERMADDR;
    request->size = kMaxAddressBytes;
    ifreq ifr = {};
    interfaceName.copy(ifr.ifr_name, IFNAMSIZ - 1);
    ifr.ifr_data = reinterpret_cast<char*>(buffer);
    const bool asked = ::ioctl(fd, SIOCETHTOOL, &ifr) == 0;
    ::close(fd);
    if (!asked || request->size != 6) {
        return {};
    }
    const unsigned char* const address = buffer + sizeof(ethtool_perm_addr);
    if (std::all_of(address, address + 6, [](unsigned char b) { return b == 0; })) {
        return {};
    }
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", address[0], address[1],
                  address[2], address[3], address[4], address[5]);
    return text;
}

std::string networkAdapterText(const fs::path& root,
                               const std::function<std::string(const std::string&)>& permanent) {
    const fs::path net = under(root, "/sys/class/net");
    std::string text;
    for (const std::string& name : entryNames(net)) {
        if (!present(net / name / "device")) {
            continue;  // bridges, tunnels, veths, loopback
        }
        // An adapter whose address cannot be read is skipped rather than leaving the
        // previous adapter's bytes in the result.
        std::string address = adapterAddressText(permanent ? permanent(name) : std::string());
        if (address.empty()) {
            address = adapterAddressText(readText(net / name / "address"));
        }
        if (!address.empty()) {
            text = address;
        }
    }
    return text;
}

std::uint32_t volumeSerialFromUuid(std::string_view uuid) {
    std::string digits;
    for (const char c : uuid) {
        if (text::HexDigitValue(c) >= 0) {
            digits += c;
        } else if (c != '-') {
            return 0;  // not a UUID as blkid writes one
        }
    }
    if (digits.size() > 8) {
        digits.erase(0, digits.size() - 8);
    }
    std::uint32_t serial = 0;
    for (const char c : digits) {
        serial = serial << 4 | static_cast<std::uint32_t>(text::HexDigitValue(c));
    }
    return serial;
}

std::string volumeTextFromSerial(std::uint32_t serial) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%X", serial);
    const std::string digits = serial == 0 ? std::string("0") : std::string(hex);
    return digits.substr(0, 4) + "-" + (digits.size() > 4 ? digits.substr(4, 4) : std::string());
}

std::string rootFilesystemUuid(const fs::path& root) {
    const std::optional<RootMount> mount = rootMount(root);
    if (!mount) {
        return {};
    }
    // udev knows the UUID of every block device it has probed.
    if (!mount->device.empty() && !mount->device.starts_with("0:")) {
        const std::string uuid = udevProperty(root, "b" + mount->device, "ID_FS_UUID");
        if (!uuid.empty()) {
            return uuid;
        }
        std::error_code ec;
        const fs::path device = fs::read_symlink(under(root, "/sys/dev/block") / mount->device, ec);
        if (!ec) {
            const std::string uuid = uuidByName(root, device.filename().string());
            if (!uuid.empty()) {
                return uuid;
            }
        }
    }
    // Filesystems that show an anonymous device number (btrfs subvolumes) still name
    // their block device as the mount source.
    if (mount->source.starts_with("/dev/")) {
        const std::string uuid = uuidByName(root, fs::path(mount->source).filename().string());
        if (!uuid.empty()) {
            return uuid;
        }
        // Without udev (containers, minimal systems) the superblock itself, where the
        // device is readable to us.
        return superblockUuid(under(root, mount->source));
    }
    return {};
}

std::string volumeText(const fs::path& root) {
    return volumeTextFromSerial(volumeSerialFromUuid(rootFilesystemUuid(root)));
}

std::string hardwareFingerprint() {
    return "A" + fingerprintDigest(processorText() + diskSerialText() + networkAdapterText());
}

std::string volumeFingerprint() {
    static const std::string volume = volumeText();
    return "B" + fingerprintDigest(volume);
}

std::string fingerprintFor(int use) {
    return use == 0 ? hardwareFingerprint() : volumeFingerprint();
}

std::string clientFingerprint() {
    const SettingsFile settings(kClientSettings);
    return fingerprintFor(settings.readInt("FingerPrints", "USE", 0));
}

std::string computerNameFrom(std::string_view hostName) {
    hostName = hostName.substr(0, hostName.find('.'));
    std::string name;
    for (const char c : hostName.substr(0, 15)) {
        name += text::upperAscii(c);
    }
    return name;
}

std::string computerName() {
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0) {
        return {};
    }
    return computerNameFrom(host);
}

std::string localIpv4Addresses() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return {};
    }
    std::string text;
    for (const ifaddrs* it = list; it; it = it->ifa_next) {
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET || !(it->ifa_flags & IFF_UP) ||
            (it->ifa_flags & IFF_LOOPBACK)) {
            continue;
        }
        char address[INET_ADDRSTRLEN] = {};
        const auto* in = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
        if (inet_ntop(AF_INET, &in->sin_addr, address, sizeof address)) {
            text += (text.empty() ? "" : ",") + std::string(address);
        }
    }
    freeifaddrs(list);
    return text;
}

}  // namespace zep::platform::sysinfo
