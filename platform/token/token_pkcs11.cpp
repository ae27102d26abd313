/*
 * Implements TokenDevice over a PKCS#11 module loaded with dlopen. A private Module owns the
 * library handle, the function list and whether this object initialised the module. The device
 * adds one session, a login flag and the selected application. Callers open a token first;
 * selectApplication, verifyPin, ready, readItem and respond all need that session. close() undoes
 * the login and the session, and the destructor calls it before Module finalises and unloads. The
 * two credential functions run these steps in a fixed order and stop at the first result that is
 * not Ok. tokenPresent builds a throwaway device on each call.
 */
#include <dlfcn.h>
#include <p11-kit/pkcs11.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/token/token.h"

#ifndef ZEP_P11_PROXY_MODULE
// A bare file name with no slash, so dlopen finds it through the library search path.
#define ZEP_P11_PROXY_MODULE "p11-kit-proxy.so"
#endif

namespace zep::platform {

namespace {

// Item labels are this prefix followed by the decimal item number: item 2 is looked up as "item2".
constexpr std::string_view kItemLabelPrefix = "item";
// The challenge key's label must match exactly, with no padding.
constexpr std::string_view kChallengeKeyLabel = "challenge";

// PKCS#11 pads labels with blanks to their fixed width.
std::string paddedText(const unsigned char* text, std::size_t size) {
    std::string out(reinterpret_cast<const char*>(text), size);
    // The label array is fixed width and not zero-terminated, so the whole size is copied and
    // trailing blanks are cut. "Tok␠␠" becomes "Tok", and an all-blank label gives npos, which
    // erases everything and leaves an empty string.
    const auto end = out.find_last_not_of(' ');
    out.erase(end == std::string::npos ? 0 : end + 1);
    return out;
}

// Codes meaning the token or session vanished mid-call; callers report NoToken for these instead
// of their step's own failure.
bool gone(CK_RV rv) {
    return rv == CKR_DEVICE_REMOVED || rv == CKR_TOKEN_NOT_PRESENT ||
           rv == CKR_SESSION_HANDLE_INVALID || rv == CKR_SESSION_CLOSED ||
           rv == CKR_SLOT_ID_INVALID;
}

// At most maxChars UTF-8 characters of the text (a broken sequence counts its bytes
// one by one, so the cut never runs past the end).
std::string firstChars(std::string text, std::size_t maxChars) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // Only lead bytes (anything but 10xxxxxx) start a character, so continuation bytes stay
        // with their character. With maxChars 2, "aéb" counts 'a' and 0xC3, skips 0xA9, and cuts
        // at 'b', leaving "aé".
        if ((byte & 0xC0) != 0x80) {
            if (chars == maxChars) {
                text.erase(i);
                break;
            }
            ++chars;
        }
    }
    return text;
}

std::string lowerHex(const std::vector<unsigned char>& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char b : bytes) {
        // High nibble first, two digits per byte: 0x3F becomes "3f", so a 20-byte SHA-1 HMAC
        // becomes 40 characters.
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}

}  // namespace

// loadResult becomes Ok only when the library, its function list and initialisation all succeed;
// any earlier return leaves NoModule.
struct TokenDevice::Module {
    void* library = nullptr;
    CK_FUNCTION_LIST_PTR f = nullptr;
    // True only when this object's C_Initialize returned CKR_OK; only then does the destructor
    // finalise.
    bool ownsInitialisation = false;
    TokenResult loadResult = TokenResult::NoModule;

    explicit Module(const std::string& path) {
        // An empty path is NoModule without trying dlopen.
        if (path.empty()) {
            return;
        }
        // RTLD_NOW makes missing symbols fail here rather than on first call; RTLD_LOCAL keeps the
        // module's symbols out of the global namespace.
        library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            return;
        }
        auto getList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(library, "C_GetFunctionList"));
        if (getList == nullptr || getList(&f) != CKR_OK || f == nullptr) {
            // f is cleared so every later f check sees no module; the library handle stays and the
            // destructor closes it.
            f = nullptr;
            return;
        }
        // The module's own threads and locks: we call from one thread per object, but
        // several objects (or another library in this process) may share the module.
        CK_C_INITIALIZE_ARGS args{};
        args.flags = CKF_OS_LOCKING_OK;
        const CK_RV rv = f->C_Initialize(&args);
        if (rv == CKR_OK) {
            ownsInitialisation = true;
        } else if (rv != CKR_CRYPTOKI_ALREADY_INITIALIZED) {
            f = nullptr;
            return;
        }
        loadResult = TokenResult::Ok;
    }

    ~Module() {
        // Finalise before dlclose: the function pointers point into the library.
        if (f != nullptr && ownsInitialisation) {
            f->C_Finalize(nullptr);
        }
        if (library != nullptr) {
            dlclose(library);
        }
    }

    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // Slots whose token is present and initialised, in the module's order.
    std::vector<CK_SLOT_ID> initialisedSlots() const {
        std::vector<CK_SLOT_ID> out;
        if (f == nullptr) {
            return out;
        }
        CK_ULONG count = 0;
        // Two-call pattern: a null buffer asks for the count. CK_TRUE lists only slots with a
        // token present, and zero slots gives an empty list.
        if (f->C_GetSlotList(CK_TRUE, nullptr, &count) != CKR_OK || count == 0) {
            return out;
        }
        std::vector<CK_SLOT_ID> slots(count);
        // If the second call fails (for example, a token arrived between calls and the buffer is
        // short), the result is an empty list; otherwise it is trimmed to the count actually
        // written.
        if (f->C_GetSlotList(CK_TRUE, slots.data(), &count) != CKR_OK) {
            return out;
        }
        slots.resize(count);
        for (const CK_SLOT_ID slot : slots) {
            CK_TOKEN_INFO info{};
            // Slots whose info cannot be read, or whose token is uninitialised, are skipped.
            // deviceName's indexes therefore count only the kept slots.
            if (f->C_GetTokenInfo(slot, &info) == CKR_OK &&
                (info.flags & CKF_TOKEN_INITIALIZED) != 0) {
                out.push_back(slot);
            }
        }
        return out;
    }

    // Callers reach this only with a slot from initialisedSlots or after loadResult is Ok, so f is
    // non-null. A failed info call gives an empty label.
    std::string label(CK_SLOT_ID slot) const {
        CK_TOKEN_INFO info{};
        if (f->C_GetTokenInfo(slot, &info) != CKR_OK) {
            return {};
        }
        return paddedText(info.label, sizeof info.label);
    }

    // One attribute's bytes; nullopt when the object lacks it or hides it.
    std::optional<std::string> attribute(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                                         CK_ATTRIBUTE_TYPE type) const {
        // First call with a null pValue only asks for the length; a sensitive attribute reports
        // CK_UNAVAILABLE_INFORMATION, and a missing one fails the call.
        CK_ATTRIBUTE a{type, nullptr, 0};
        if (f->C_GetAttributeValue(session, object, &a, 1) != CKR_OK ||
            a.ulValueLen == CK_UNAVAILABLE_INFORMATION) {
            return std::nullopt;
        }
        std::string value(a.ulValueLen, '\0');
        a.pValue = value.data();
        if (f->C_GetAttributeValue(session, object, &a, 1) != CKR_OK) {
            return std::nullopt;
        }
        // The second call may report a shorter length than the first.
        value.resize(a.ulValueLen);
        return value;
    }

    // Every object that matches the template; the search is always finished, so the
    // session can start the next one.
    CK_RV find(CK_SESSION_HANDLE session, std::vector<CK_ATTRIBUTE> templ,
               std::vector<CK_OBJECT_HANDLE>& found) const {
        found.clear();
        CK_RV rv = f->C_FindObjectsInit(session, templ.data(), templ.size());
        if (rv != CKR_OK) {
            return rv;
        }
        CK_OBJECT_HANDLE batch[16];
        CK_ULONG count = 0;
        // Collects matches 16 at a time until a call returns none or fails. The last call's code
        // is returned, so a clean end gives CKR_OK.
        while ((rv = f->C_FindObjects(session, batch, 16, &count)) == CKR_OK && count > 0) {
            found.insert(found.end(), batch, batch + count);
        }
        // Called even when C_FindObjects failed; only a failed Init skips it, since no search is
        // then active.
        f->C_FindObjectsFinal(session);
        return rv;
    }
};

std::string_view tokenResultName(TokenResult result) {
    switch (result) {
        case TokenResult::Ok:
            return "ok";
        case TokenResult::NoPin:
            return "no PIN";
        case TokenResult::NoModule:
            return "no module";
        case TokenResult::NoToken:
            return "no token";
        case TokenResult::OpenFailed:
            return "open failed";
        case TokenResult::ApplicationFailed:
            return "application failed";
        case TokenResult::WrongPin:
            return "wrong PIN";
        case TokenResult::PinLocked:
            return "PIN locked";
        case TokenResult::NotReady:
            return "not ready";
        case TokenResult::ItemMissing:
            return "item missing";
        case TokenResult::ChallengeFailed:
            return "challenge failed";
    }
    // Reached only for a value outside the enumerators.
    return "unknown";
}

std::string defaultTokenModule() {
    return ZEP_P11_PROXY_MODULE;
}

std::string tokenModule(const ini::Ini& clientSettings) {
    // An empty value, or the empty fallback when the key is absent, selects the default module.
    std::string path = clientSettings.readString("Token", "Module", "");
    return path.empty() ? defaultTokenModule() : path;
}

TokenDevice::TokenDevice(const std::string& modulePath)
    : module_(std::make_unique<Module>(modulePath)) {}

TokenDevice::~TokenDevice() {
    // The body runs before the module_ member is destroyed, so logout and session close happen
    // before C_Finalize and dlclose.
    close();
}

TokenResult TokenDevice::loadResult() const {
    return module_->loadResult;
}

std::string TokenDevice::deviceName(int index) const {
    // The slot list is fetched afresh on every call, so an index refers to the tokens present now.
    const auto slots = module_->initialisedSlots();
    if (index < 0 || static_cast<std::size_t>(index) >= slots.size()) {
        return {};
    }
    return module_->label(slots[static_cast<std::size_t>(index)]);
}

TokenResult TokenDevice::open(std::string_view name) {
    // Closing first releases any previous session and login, even if this open fails.
    close();
    if (module_->loadResult != TokenResult::Ok) {
        return module_->loadResult;
    }
    for (const CK_SLOT_ID slot : module_->initialisedSlots()) {
        // The name is compared with the blank-trimmed label, and the first matching slot wins. If
        // its session cannot open, the call returns at once without trying later slots with the
        // same label.
        if (!name.empty() && module_->label(slot) != name) {
            continue;
        }
        CK_SESSION_HANDLE session = 0;
        // A read-only serial session (no CKF_RW_SESSION); login, object search and signing need no
        // more.
        const CK_RV rv =
            module_->f->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &session);
        if (rv != CKR_OK) {
            return gone(rv) ? TokenResult::NoToken : TokenResult::OpenFailed;
        }
        session_ = session;
        haveSession_ = true;
        return TokenResult::Ok;
    }
    return TokenResult::NoToken;
}

TokenResult TokenDevice::selectApplication(std::string_view application) {
    if (!haveSession_) {
        return TokenResult::ApplicationFailed;
    }
    // CKA_APPLICATION is printable text; a zero byte could never match.
    if (application.find('\0') != std::string_view::npos) {
        return TokenResult::ApplicationFailed;
    }
    CK_SESSION_INFO info{};
    // The call only checks that the session is still alive; the application is merely stored for
    // readItem, and an empty one clears the selection.
    const CK_RV rv = module_->f->C_GetSessionInfo(session_, &info);
    if (rv != CKR_OK) {
        return gone(rv) ? TokenResult::NoToken : TokenResult::ApplicationFailed;
    }
    application_ = application;
    return TokenResult::Ok;
}

TokenResult TokenDevice::verifyPin(std::string_view pin) {
    if (pin.empty()) {
        return TokenResult::NoPin;
    }
    if (!haveSession_) {
        return TokenResult::NoToken;
    }
    // C_Login takes a non-const pointer, so the PIN is copied into a writable buffer.
    std::string copy(pin);
    const CK_RV rv = module_->f->C_Login(
        session_, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(copy.data()), copy.size());
    switch (rv) {
        case CKR_OK:
            loggedIn_ = true;
            return TokenResult::Ok;
        case CKR_USER_ALREADY_LOGGED_IN:
            // Another session of this process logged in; the login belongs to it.
            return TokenResult::Ok;
        case CKR_PIN_LOCKED:
        case CKR_PIN_EXPIRED:
            return TokenResult::PinLocked;
        default:
            // Any other refusal, such as CKR_PIN_INCORRECT, is WrongPin unless the token vanished.
            return gone(rv) ? TokenResult::NoToken : TokenResult::WrongPin;
    }
}

TokenResult TokenDevice::ready() const {
    if (!haveSession_) {
        return TokenResult::NotReady;
    }
    CK_SESSION_INFO info{};
    const CK_RV rv = module_->f->C_GetSessionInfo(session_, &info);
    if (rv != CKR_OK) {
        return gone(rv) ? TokenResult::NoToken : TokenResult::NotReady;
    }
    // Only the user-function states count; public or security-officer states are NotReady.
    const bool user = info.state == CKS_RO_USER_FUNCTIONS || info.state == CKS_RW_USER_FUNCTIONS;
    return user ? TokenResult::Ok : TokenResult::NotReady;
}

TokenResult TokenDevice::readItem(int item, std::string& text) const {
    text.clear();
    if (!haveSession_) {
        return TokenResult::NoToken;
    }
    if (item < 1) {
        return TokenResult::ItemMissing;
    }
    const std::string label = std::string(kItemLabelPrefix) + std::to_string(item);
    CK_OBJECT_CLASS dataClass = CKO_DATA;
    std::vector<CK_OBJECT_HANDLE> found;
    // The template matches class and label; the label bytes are passed without a terminating zero,
    // length label.size().
    const CK_RV rv = module_->find(session_,
                                   {{CKA_CLASS, &dataClass, sizeof dataClass},
                                    {CKA_LABEL, const_cast<char*>(label.data()), label.size()}},
                                   found);
    if (rv != CKR_OK) {
        return gone(rv) ? TokenResult::NoToken : TokenResult::ItemMissing;
    }
    // Labels are not unique: an item of the selected application wins over one that
    // belongs to no application; items of other applications are not ours.
    std::optional<CK_OBJECT_HANDLE> chosen;
    std::optional<CK_OBJECT_HANDLE> unassigned;
    for (const CK_OBJECT_HANDLE object : found) {
        // With no application selected, the first match in search order is taken, whatever its
        // CKA_APPLICATION.
        if (application_.empty()) {
            chosen = object;
            break;
        }
        // An application attribute that cannot be read counts as empty, so the object is treated
        // as unassigned.
        const std::string app =
            module_->attribute(session_, object, CKA_APPLICATION).value_or(std::string());
        if (app == application_) {
            chosen = object;
            break;
        }
        // Only the first unassigned match is kept as the fallback.
        if (app.empty() && !unassigned) {
            unassigned = object;
        }
    }
    if (!chosen) {
        chosen = unassigned;
    }
    if (!chosen) {
        return TokenResult::ItemMissing;
    }
    auto value = module_->attribute(session_, *chosen, CKA_VALUE);
    // A match whose value cannot be read is reported as ItemMissing, the same as no match.
    if (!value) {
        return TokenResult::ItemMissing;
    }
    // The cut at the first zero byte comes before the character limit, so bytes after a zero never
    // count towards it.
    const auto zero = value->find('\0');
    if (zero != std::string::npos) {
        value->erase(zero);
    }
    text = firstChars(std::move(*value), kTokenItemMaxChars);
    return TokenResult::Ok;
}

TokenResult TokenDevice::respond(std::string_view challenge, std::string& response) const {
    response.clear();
    if (!haveSession_) {
        return TokenResult::NoToken;
    }
    // An empty challenge is refused before the token is asked.
    if (challenge.empty()) {
        return TokenResult::ChallengeFailed;
    }
    CK_OBJECT_CLASS keyClass = CKO_SECRET_KEY;
    CK_KEY_TYPE keyType = CKK_GENERIC_SECRET;
    std::vector<CK_OBJECT_HANDLE> found;
    // Class, key type and label must all match; when several keys match, the first found is used.
    CK_RV rv = module_->find(
        session_,
        {{CKA_CLASS, &keyClass, sizeof keyClass},
         {CKA_KEY_TYPE, &keyType, sizeof keyType},
         {CKA_LABEL, const_cast<char*>(kChallengeKeyLabel.data()), kChallengeKeyLabel.size()}},
        found);
    if (rv != CKR_OK) {
        return gone(rv) ? TokenResult::NoToken : TokenResult::ChallengeFailed;
    }
    if (found.empty()) {
        return TokenResult::ChallengeFailed;
    }
    // SHA-1 HMAC takes no mechanism parameter.
    CK_MECHANISM mechanism{CKM_SHA_1_HMAC, nullptr, 0};
    rv = module_->f->C_SignInit(session_, &mechanism, found.front());
    if (rv != CKR_OK) {
        return gone(rv) ? TokenResult::NoToken : TokenResult::ChallengeFailed;
    }
    // C_Sign takes a non-const pointer, so the challenge is copied.
    std::string data(challenge);
    // The buffer is larger than the 20-byte SHA-1 HMAC. length goes in as the buffer size and
    // comes back as the MAC size.
    std::vector<unsigned char> mac(64);
    CK_ULONG length = mac.size();
    rv = module_->f->C_Sign(session_, reinterpret_cast<CK_BYTE_PTR>(data.data()), data.size(),
                            mac.data(), &length);
    // When rv is CKR_OK but the length is zero or too large, gone() is false, so the result is
    // ChallengeFailed.
    if (rv != CKR_OK || length == 0 || length > mac.size()) {
        return gone(rv) ? TokenResult::NoToken : TokenResult::ChallengeFailed;
    }
    mac.resize(length);
    response = lowerHex(mac);
    return TokenResult::Ok;
}

void TokenDevice::close() {
    if (!haveSession_) {
        return;
    }
    // Logs out only a login this object made; results of logout and close are ignored.
    if (loggedIn_) {
        module_->f->C_Logout(session_);
        loggedIn_ = false;
    }
    module_->f->C_CloseSession(session_);
    haveSession_ = false;
    session_ = 0;
    // Clearing the application means the next open() starts with none selected.
    application_.clear();
}

bool tokenPresent(const std::string& modulePath) {
    const TokenDevice device(modulePath);
    // The device is destroyed on return, finalising the module if this call initialised it.
    // "Present" means the first initialised token yields a non-empty name.
    return device.loadResult() == TokenResult::Ok && !device.deviceName(0).empty();
}

TokenPresenceWatch::TokenPresenceWatch(std::string modulePath)
    : modulePath_(std::move(modulePath)) {}

TokenPresenceWatch::Change TokenPresenceWatch::poll() {
    const bool now = tokenPresent(modulePath_);
    const bool first = !polled_;
    polled_ = true;
    // The first poll only records the state. After that, false then true gives Inserted, and true
    // then false gives Removed.
    if (first || now == present_) {
        present_ = now;
        return Change::None;
    }
    present_ = now;
    return now ? Change::Inserted : Change::Removed;
}

TokenCredentials readTokenCredentials(const std::string& modulePath, std::string_view pin) {
    TokenCredentials out;
    // An empty PIN is refused before the module is loaded.
    if (pin.empty()) {
        out.result = TokenResult::NoPin;
        return out;
    }
    TokenDevice device(modulePath);
    if (device.loadResult() != TokenResult::Ok) {
        out.result = device.loadResult();
        return out;
    }
    std::string name;
    // Stops at the first of indexes 0 to 7 with a non-empty name.
    for (int slot = 0; slot < kTokenDeviceSlots && name.empty(); ++slot) {
        name = device.deviceName(slot);
    }
    if (name.empty()) {
        out.result = TokenResult::NoToken;
        return out;
    }
    // Opening by name picks the first token with that label, which may differ from the indexed one
    // when labels repeat.
    out.result = device.open(name);
    if (out.result == TokenResult::Ok) {
        out.result = device.selectApplication("MingwahPKCSV3");
    }
    if (out.result == TokenResult::Ok) {
        out.result = device.verifyPin(pin);
    }
    if (out.result == TokenResult::Ok) {
        out.result = device.ready();
    }
    if (out.result == TokenResult::Ok) {
        out.result = device.readItem(1, out.userName);
    }
    if (out.result == TokenResult::Ok) {
        out.result = device.readItem(2, out.password);
    }
    // Any failure drops partial results, so item 1 is never handed out alone.
    if (out.result != TokenResult::Ok) {
        out.userName.clear();
        out.password.clear();
    }
    return out;
}

TokenCredentials answerTokenChallenge(const std::string& modulePath, std::string_view pin,
                                      std::string_view challenge) {
    TokenCredentials out;
    if (pin.empty()) {
        out.result = TokenResult::NoPin;
        return out;
    }
    TokenDevice device(modulePath);
    // An empty name opens the first initialised token. open() returns a load failure itself, so no
    // separate check is needed. Here the PIN comes before the application, the reverse of method
    // 1.
    out.result = device.open({});
    if (out.result == TokenResult::Ok) {
        out.result = device.verifyPin(pin);
    }
    if (out.result == TokenResult::Ok) {
        out.result = device.selectApplication("Web Office");
    }
    if (out.result == TokenResult::Ok) {
        // The challenge response goes into the password field; the device is closed by its
        // destructor on return.
        out.result = device.respond(challenge, out.password);
    }
    if (out.result == TokenResult::Ok) {
        out.result = device.readItem(2, out.userName);
    }
    if (out.result != TokenResult::Ok) {
        out.userName.clear();
        out.password.clear();
    }
    return out;
}

}  // namespace zep::platform
