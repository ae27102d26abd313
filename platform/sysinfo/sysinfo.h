#pragma once
// What identifies this computer to the farm (the client fingerprint) and the details
// the message boxes show (computer name, local addresses).
//
// Two fingerprints:
//   hardware  "A" + digest(processor text + disk serial text + network adapter text),
//             computed anew on every call;
//   volume    "B" + digest(volume text), computed once per process.
// ZepClient.ini [FingerPrints] USE (read on every call) chooses between them.
//
// The sources on Linux:
//   processor  CPUID leaf 1 on each processor the process may run on, in order (the
//              calling thread pinned to it with sched_setaffinity, its affinity
//              restored afterwards; the loop stops at one that cannot be selected);
//   disk       the serial of the first real disk in name order (udev's
//              ID_SERIAL_SHORT, else the serial sysfs shows for it);
//   network    the physical adapters only (those with a "device" link in sysfs), in
//              name order, so that bridges, tunnels and containers' veths do not
//              change the fingerprint; as with the NetBIOS adapter list, the text of
//              the last adapter is the result;
//   volume     the root filesystem's UUID in place of the serial of drive C: its last
//              eight hexadecimal digits are the 32-bit serial (for FAT that is the
//              serial itself, for NTFS its low half, as Windows shows them), written
//              by the "1A2B-3C4D" rule. A root without a UUID (overlay, tmpfs) has
//              serial 0, which gives "0-".
// A source that cannot be read contributes an empty text; the fingerprint is always
// produced.
//
// The readers take the root of the file tree they read ("/" in production) so that
// tests can hand them a fake sysfs, udev and proc tree.
//
// Any thread. processorText() moves only the calling thread between processors.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace zep::platform::sysinfo {

// The 8-character digest: MD5 of the bytes as 32 lower-case hex digits, the digits at
// positions 0, 4, 8, ..., 28, upper-cased. "abc" gives "9534D327".
std::string fingerprintDigest(std::string_view text);

// One processor's leaf 1 registers as "%.8X-%.8X-%.8X-%.8X".
std::string cpuidText(std::uint32_t eax, std::uint32_t ebx, std::uint32_t ecx, std::uint32_t edx);

// The texts of every processor joined without separator; empty when the affinity
// cannot be read or the machine has no CPUID instruction.
std::string processorText();

// The first disk's serial: at most 20 characters, up to the first NUL, surrounding
// blanks removed (udev and sysfs trim them already). Empty when unknown.
std::string diskSerialText(const std::filesystem::path& root = "/");

// A sysfs link-layer address ("00:1a:2b:3c:4d:5e") as "00-1A-2B-3C-4D-5E"; empty
// when it is not six bytes.
std::string adapterAddressText(std::string_view sysfsAddress);

// An adapter's permanent (burnt-in) address as "00:1a:2b:3c:4d:5e", asked of its
// driver (ethtool); empty when the driver does not tell or reports none.
std::string permanentAdapterAddress(const std::string& interfaceName);

// The last physical adapter's address text; empty when there is none. The permanent
// address counts, the current one only where there is none, so that an address the
// desktop randomises (per network or per boot) does not change the fingerprint.
std::string networkAdapterText(const std::filesystem::path& root = "/",
                               const std::function<std::string(const std::string&)>&
                                   permanentAddress = permanentAdapterAddress);

// The volume serial derived from a filesystem UUID as blkid writes it ("1A2B-3C4D",
// "0123456789ABCDEF", "0b1c...-...") : its last eight hex digits; 0 when it has none.
std::uint32_t volumeSerialFromUuid(std::string_view uuid);

// The serial in upper-case hex without leading zeros, first four digits, "-", the
// next four: 0x1A2B3C4D -> "1A2B-3C4D", 0x1A2B3C4 -> "1A2B-3C4", 0 -> "0-".
std::string volumeTextFromSerial(std::uint32_t serial);

// The root filesystem's UUID (from /proc/self/mountinfo and udev's data, else
// /dev/disk/by-uuid, else the superblock of an ext2/3/4, XFS or btrfs device we may
// read); empty when it has none.
std::string rootFilesystemUuid(const std::filesystem::path& root = "/");

// volumeTextFromSerial(volumeSerialFromUuid(rootFilesystemUuid(root))).
std::string volumeText(const std::filesystem::path& root = "/");

// "A" + digest of the three hardware texts; computed on every call.
std::string hardwareFingerprint();
// "B" + digest of the volume text; the volume text is read once per process.
std::string volumeFingerprint();

// USE = 0 picks the hardware fingerprint, anything else the volume fingerprint.
std::string fingerprintFor(int use);
// fingerprintFor(ZepClient.ini [FingerPrints] USE, default 0), the file read anew on
// every call.
std::string clientFingerprint();

// The NetBIOS-name stand-in: the host name up to its first ".", upper case, at most
// 15 characters.
std::string computerNameFrom(std::string_view hostName);
// computerNameFrom(gethostname()).
std::string computerName();

// This computer's IPv4 addresses on interfaces that are up, loopback left out, in the
// system's order, joined by ","; empty when there is none.
std::string localIpv4Addresses();

}  // namespace zep::platform::sysinfo
