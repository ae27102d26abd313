#pragma once
// Named locks in place of named mutexes: "create, or open and learn that it already
// existed", held until the object dies or the process ends, whatever way it ends.
//
// A lock is flock() on a file in the runtime folder ($XDG_RUNTIME_DIR/zep, mode 0700)
// named "lock-" + SHA-256 of the lock name in hex: names may carry credentials in
// encoded form and must not show in a directory listing. The file is opened with
// O_CLOEXEC so that a program started by the holder does not hold the lock too; the
// kernel drops the lock when the holder's process dies. Lock files are never removed
// (removing one would let two holders lock different files of the same name).
//
// Unlike a mutex, a lock whose first holder has gone is free again even while later
// openers still have it open: a later opener that found it taken may take it over
// with tryAcquire().
//
// Plain names: the agent takes its single-instance lock with plain(), as "<name>.lock"
// in the same folder (ZepAgent's "frmClientMain.lock"); isHeld() looks at that file
// too, so the session client learns whether the agent runs by isHeld("frmClientMain").
//
// One object belongs to one thread; separate objects (even of the same name, even in
// one process) may be used from any threads: they lock separate open files, so a
// second object of a held name in the same process finds it already existing.

#include <filesystem>
#include <string>
#include <string_view>

namespace zep::platform::ipc {

class NamedLock {
  public:
    // Creates or opens the lock and takes it when nobody holds it. folder: where lock
    // files live; empty for the runtime folder.
    explicit NamedLock(std::string_view name, const std::filesystem::path& folder = {});
    // The same on the plainly named file "<name>.lock"; failed() when the name cannot
    // stand as a file name of its own (empty, leading ".", a "/" or other characters
    // than letters, digits, "_", "-" and ".").
    static NamedLock plain(std::string_view name, const std::filesystem::path& folder = {});
    ~NamedLock();
    NamedLock(NamedLock&& other) noexcept;
    NamedLock& operator=(NamedLock&& other) noexcept;
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

    // Someone else held the lock when this object was made.
    bool alreadyExisted() const { return alreadyExisted_; }
    // This object holds the lock.
    bool owned() const { return owned_; }
    // The lock file could not be opened (no runtime folder): neither owned nor known
    // to exist.
    bool failed() const { return fd_ < 0; }

    // Takes the lock when its holder has gone since; true when owned afterwards.
    bool tryAcquire();
    // Gives the lock up (the object stays open and may tryAcquire() again).
    void release();

    // Whether some process (this one included, through another object) holds the lock.
    // Also true when the plainly named lock file "<name>.lock" is held.
    static bool isHeld(std::string_view name, const std::filesystem::path& folder = {});

    // The lock file of a name: folder / ("lock-" + sha256hex(name)).
    static std::filesystem::path fileFor(std::string_view name,
                                         const std::filesystem::path& folder = {});

  private:
    NamedLock() = default;
    void open(const std::filesystem::path& file);

    int fd_ = -1;
    bool owned_ = false;
    bool alreadyExisted_ = false;
};

// Whether the lock file exists and some open file holds a flock() on it (tested
// without blocking and without creating the file).
bool lockFileHeld(const std::filesystem::path& file);

}  // namespace zep::platform::ipc
