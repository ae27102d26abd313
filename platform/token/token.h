#pragma once
// USB authentication tokens for the sign-in and the session client's token check.
//
// A token is a PKCS#11 token: the module (a shared library) is loaded from a path
// that is a setting, by default p11-kit's proxy module, which offers every module the
// desktop has registered (a token vendor's module, OpenSC for smart cards, SoftHSM).
//
// What the sign-in calls a token's contents maps onto PKCS#11 objects:
// - data item N is the CKO_DATA object labelled "itemN" (found by label, never by
//   position: list order is not creation order). An "application" names a namespace
//   (CKA_APPLICATION): with one selected, an item of that application is preferred,
//   and an item with no application still counts, but one of another application
//   does not. Items are stored private, so they can be read only after the PIN.
// - the challenge response is the lower-case hexadecimal HMAC-SHA1 of the challenge
//   text under the token's generic secret key labelled "challenge"; the farm holds
//   the same key and recomputes it. SoftHSM refuses SHA1-HMAC keys shorter than 20
//   bytes, so a farm's token keys should be at least that long.
//
// Every call returns a TokenResult; nothing throws. A TokenDevice owns its module
// loading, session and login, and gives all of them back when it dies, on every path.
// One object belongs to one thread. Two objects on the same module share its
// initialisation: the first one initialises it, and only that one finalises it, so
// it must outlive the others (and tokenPresent() sees a fresh module only when no
// TokenDevice is alive).

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "common/ini/ini.h"

namespace zep::platform {

enum class TokenResult {
    Ok,
    NoPin,              // the PIN given is empty
    NoModule,           // the PKCS#11 module cannot be loaded or initialised
    NoToken,            // no initialised token (by that name), or it went away
    OpenFailed,         // the token is there but no session could be opened
    ApplicationFailed,  // the application name is unusable or the token failed the call
    WrongPin,           // the token refused the PIN
    PinLocked,          // the token refuses every PIN until it is unlocked
    NotReady,           // the token is not logged in and usable
    ItemMissing,        // no data item with that label (in the application)
    ChallengeFailed,    // no challenge key, or the token could not compute the answer
};

// A short English name for logs and test output ("wrong PIN").
std::string_view tokenResultName(TokenResult result);

// The module path used when the settings name none: p11-kit's proxy module.
std::string defaultTokenModule();

// [Token] Module of the settings file, or defaultTokenModule() when it is empty.
std::string tokenModule(const ini::Ini& clientSettings);

// The longest data item text handed out, in characters (longer ones are cut).
inline constexpr std::size_t kTokenItemMaxChars = 250;

// The first eight initialised tokens are the devices the sign-in tries in turn.
inline constexpr int kTokenDeviceSlots = 8;

class TokenDevice {
  public:
    // Loads and initialises the module; a failure shows in every later call
    // (loadResult()). Nothing is opened yet.
    explicit TokenDevice(const std::string& modulePath);
    ~TokenDevice();
    TokenDevice(const TokenDevice&) = delete;
    TokenDevice& operator=(const TokenDevice&) = delete;

    TokenResult loadResult() const;

    // The name (token label) of the index-th initialised token, counting only tokens
    // that are present and initialised; empty when there is none. Indexes shift when
    // tokens come and go: a name, not an index, is what open() takes.
    std::string deviceName(int index) const;

    // Opens a session on the first initialised token with that label; an empty name
    // takes the first initialised token. Opening again closes the previous session.
    TokenResult open(std::string_view name);

    // Selects the application namespace for readItem(); empty selects none.
    TokenResult selectApplication(std::string_view application);

    // Logs the user in with the PIN (UTF-8, as typed).
    TokenResult verifyPin(std::string_view pin);

    // Whether the open token is logged in and usable.
    TokenResult ready() const;

    // Data item 1, 2, ...: its text (up to the first zero byte, at most
    // kTokenItemMaxChars characters) in `text`.
    TokenResult readItem(int item, std::string& text) const;

    // The token's answer to the challenge text in `response`.
    TokenResult respond(std::string_view challenge, std::string& response) const;

    // Logs out and closes the session; the module stays loaded. Safe to repeat.
    void close();

  private:
    struct Module;
    std::unique_ptr<Module> module_;
    unsigned long session_ = 0;
    bool haveSession_ = false;
    bool loggedIn_ = false;
    std::string application_;
};

// Whether an initialised token is present now. Each call loads and initialises the
// module afresh: modules such as SoftHSM report no slot events and keep the token
// list they found at initialisation, so polling is the only way to see a change.
bool tokenPresent(const std::string& modulePath);

// Turns presence polls into the inserted and removed events of the session
// client's token check. The caller polls on its own timer (on the UI thread there):
// a poll loads the module afresh, which takes milliseconds for a local module.
class TokenPresenceWatch {
  public:
    enum class Change { None, Inserted, Removed };

    explicit TokenPresenceWatch(std::string modulePath);

    // The first poll only learns the state; later ones report a change since the
    // last poll.
    Change poll();
    bool present() const { return present_; }

  private:
    std::string modulePath_;
    bool polled_ = false;
    bool present_ = false;
};

// The sign-in's two token methods, each a whole conversation with the token (every
// step in the order the sign-in needs, the device closed at the end in every case).
struct TokenCredentials {
    TokenResult result = TokenResult::NoToken;
    std::string userName;
    std::string password;  // method 2: the challenge response
};

// Method 1: the first initialised token of the first eight, application
// "MingwahPKCSV3", the PIN, readiness, item 1 (user name) and item 2 (password).
TokenCredentials readTokenCredentials(const std::string& modulePath, std::string_view pin);

// Method 2: the first token, the PIN, application "Web Office", the response to the
// challenge, item 2 (user name).
TokenCredentials answerTokenChallenge(const std::string& modulePath, std::string_view pin,
                                      std::string_view challenge);

}  // namespace zep::platform
