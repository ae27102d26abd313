#pragma once
// The control's own static channels ("CSML,CSMT"): their declarations, one slot each in
// FreeRDP per connection attempt (loaded in-process at pre-connect), the reassembly of
// whole messages and the writes.
//
// Owns: the declarations (owner thread only); the slots, rebuilt by prepare(); each
// slot's open state and handle and the live flag, under the channels' lock; each slot's
// reassembly (worker only).
//
// Threads: declare, setOptions, checkDeclared and write on the owner thread; prepare on
// the owner thread while no worker runs; load, setLive and the channel callbacks on the
// worker. Whole messages go to the receiver on the worker.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct rdp_context;

namespace zep::platform::rdp {

struct ChannelCallbacks;

class StaticChannels {
  public:
    using Receiver = std::function<void(const std::string& channel, std::string message)>;

    explicit StaticChannels(Receiver receiver);
    ~StaticChannels();
    StaticChannels(const StaticChannels&) = delete;
    StaticChannels& operator=(const StaticChannels&) = delete;

    // A comma-separated list of 1 to 7 printable characters each, at most 16 names;
    // throws std::invalid_argument otherwise (the previous declarations stay).
    void declare(std::string_view channelList);
    // Throws std::invalid_argument for a channel not declared.
    void setOptions(std::string_view channel, std::uint32_t options);
    void checkDeclared(std::string_view channel) const;

    // One slot per declaration, for the connection about to start.
    void prepare();

    // Pre-connect: loads every slot into FreeRDP; false when one could not be loaded.
    bool load(rdp_context* context);
    // Writes are allowed while live; ending it closes every slot.
    void setLive(bool live);

    // One whole message; dropped (false) unless live and the channel is open.
    bool write(std::string_view channel, std::string_view data);

    struct Slot;

  private:
    friend struct ChannelCallbacks;

    Receiver receiver_;
    std::vector<std::pair<std::string, std::uint32_t>> declared_;
    std::vector<std::unique_ptr<Slot>> slots_;
    std::mutex mutex_;
    bool live_ = false;
};

}  // namespace zep::platform::rdp
