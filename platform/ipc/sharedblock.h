#pragma once
// Named shared memory in place of named file mappings ("ZEP_CLIENT_MAP",
// "SuspendFormHndMapping"): a block of bytes that every process of the user that opens
// the name sees, with the same byte layout as on Windows.
//
// POSIX shared memory, named "/zep-<uid>-<name>" (the names are machine-wide: the
// user id keeps users apart; characters other than letters, digits, "_", "-" and "."
// become "_"), mode 0600, mapped for reading and writing. A new block is all zeros.
// /dev/shm is writable by everyone, so another user may make that name first: such a
// block is never used; the user's processes meet under fallbackObjectName() instead.
//
// Like a mapping, a block lives while someone has it open: each opener holds a shared
// flock on it, and the last one to close removes the name, so the next opener makes a
// new, zeroed block. An opener checks after taking its hold that the name still
// leads to the block it opened (the last closer may have removed it in between) and
// opens again if not.
//
// One object belongs to one thread; the bytes are shared with other processes, which
// write them at any time.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zep::platform::ipc {

// The error text the session client raises when its block cannot be made.
inline constexpr std::string_view kSharedBlockError = "Can not create ShareMemory";

class SharedBlock {
  public:
    SharedBlock() = default;
    ~SharedBlock();
    SharedBlock(SharedBlock&& other) noexcept;
    SharedBlock& operator=(SharedBlock&& other) noexcept;
    SharedBlock(const SharedBlock&) = delete;
    SharedBlock& operator=(const SharedBlock&) = delete;

    // Opens the block when it exists, else creates it with `size` bytes; maps `size`
    // bytes (an existing smaller block is grown). False, with error() set to
    // kSharedBlockError, when it can be neither opened nor created nor mapped.
    bool openOrCreate(std::string_view name, std::size_t size);
    // Opens the block only when it exists; false (error() empty) when it does not.
    bool openExisting(std::string_view name, std::size_t size);
    // Unmaps and closes; removes the name when this was the last opener.
    void close();

    bool isOpen() const { return data_ != nullptr; }
    // The block existed before openOrCreate().
    bool existed() const { return existed_; }
    std::uint8_t* data() const { return static_cast<std::uint8_t*>(data_); }
    std::size_t size() const { return size_; }
    const std::string& error() const { return error_; }

    // The POSIX object name of a block name for this user.
    static std::string objectName(std::string_view name);
    // The name used instead when another user holds objectName(name): the same with a
    // random key of this user's (kept in runtimeDir()) after the user id. Empty when
    // no key can be had.
    static std::string fallbackObjectName(std::string_view name);

  private:
    bool open(std::string_view name, std::size_t size, bool create);

    int fd_ = -1;
    void* data_ = nullptr;
    std::size_t size_ = 0;
    bool existed_ = false;
    std::string objectName_;
    std::string error_;
};

}  // namespace zep::platform::ipc
