// The code tables of the session events: disconnect reasons, authentication
// sub-codes and fatal errors, each to the language key of its message.
#include <array>
#include <utility>

#include "common/session/events.h"

namespace zep::session {

namespace {

using Entry = std::pair<int32_t, std::string_view>;

// Used only when the extended reason is between 1 and 0x1000; codes in that range other than 1 to
// 7 fall back to L_ErrMsg_Text.
constexpr std::array<Entry, 7> kExtendedReasons{{
    {1, "L_DisconnectRemoteByServerTool_ErrorMessage"},
    {2, "L_LogoffRemoteByServer_ErrorMessage"},
    {3, "L_DisconnectIdleTimeout_ErrorMessage"},
    {4, "L_DisconnectLogonTimeout_ErrorMessage"},
    {5, "L_DisconnectByOtherConnection_ErrorMessage"},
    {6, "L_ServerOutOfMemory_ErrorMessage"},
    {7, "L_ServerDeniedConnection_ErrorMessage"},
}};

// Each reason appears once, so the order does not matter. 2308 is absent because disconnectKey
// answers it before the lookup.
constexpr std::array<Entry, 33> kReasons{{
    {0, "L_ErrMsg_Text"},
    {1, "L_ErrMsg_Text"},
    {2, "L_ErrMsg_Text"},
    {3, "L_DisconnectRemoteByServerTool_ErrorMessage"},
    {260, "L_BadServerName_ErrorMessage"},
    {520, "L_BadServerName_ErrorMessage"},
    {776, "L_BadServerName_ErrorMessage"},
    {1288, "L_BadServerName_ErrorMessage"},
    {1540, "L_BadServerName_ErrorMessage"},
    {2052, "L_BadServerName_ErrorMessage"},
    {262, "L_LowMemory_ErrorMessage"},
    {518, "L_LowMemory_ErrorMessage"},
    {774, "L_LowMemory_ErrorMessage"},
    {1544, "L_LowMemory_ErrorMessage"},
    {264, "L_ConnectionTimeout_ErrorMessage"},
    {516, "L_NotResponding_ErrorMessage"},
    {1796, "L_NotResponding_ErrorMessage"},
    {772, "L_NetworkErr_ErrorMessage"},
    {1028, "L_NetworkErr_ErrorMessage"},
    {1030, "L_SecurityErr_ErrorMessage"},
    {1542, "L_SecurityErr_ErrorMessage"},
    {1798, "L_SecurityErr_ErrorMessage"},
    {2310, "L_SecurityErr_ErrorMessage"},
    {2566, "L_SecurityErr_ErrorMessage"},
    {1032, "L_IllegalServerName_ErrorMessage"},
    {1286, "L_EncryptionError_ErrorMessage"},
    {2822, "L_EncryptionError_ErrorMessage"},
    {3078, "L_EncryptionError_ErrorMessage"},
    {3590, "L_EncryptionError_ErrorMessage"},
    {1800, "L_CannotLoopBackConnect_ErrorMessage"},
    {3080, "L_DecompressionFailed_ErrorMessage"},
    {3334, "L_ProtocolErr_ErrorMessage"},
    {10500, "L_ProtocolErr_ErrorMessage"},
}};

// A sub-code not listed here gives an empty key, and onAuthStep then closes the session without a
// box.
constexpr std::array<Entry, 9> kAuthErrors{{
    {3, "ZEPBadProtocol"},
    {4, "ZEPFileTTLTimeOut"},
    {308, "_ServerNotActive"},
    {309, "NoThisUser"},
    {310, "ErrConDb"},
    {312, "_WaitToInError"},
    {313, "AccountExisted"},
    {314, "AccountDisabled"},
    {315, "_OutSystemResource"},
}};

// A linear search that returns the first matching key, or other when nothing matches. The keys are
// string literals, so the returned views stay valid for the whole program.
template <size_t N>
std::string_view lookup(const std::array<Entry, N>& table, int32_t code, std::string_view other) {
    for (const auto& [value, key] : table) {
        if (value == code) {
            return key;
        }
    }
    return other;
}

// With no extended reason, this code yields an empty key, which the caller reports as a lost
// connection.
constexpr int32_t kSocketClosed = 2308;
constexpr int32_t kProtocolErrorLimit = 0x1000;

}  // namespace

// A non-zero extended reason wins, and the basic reason is then ignored. For example, (260, 0)
// gives L_BadServerName_ErrorMessage, (999, 0) gives L_InternalErr_ErrorMessage, (any, 5) gives
// L_DisconnectByOtherConnection_ErrorMessage, (any, 8) gives L_ErrMsg_Text and (any, 0x1001) gives
// the WITHCODE key.
std::string_view disconnectKey(int32_t reason, int32_t extendedReason) {
    if (extendedReason == 0) {
        if (reason == kSocketClosed) {
            return {};
        }
        return lookup(kReasons, reason, "L_InternalErr_ErrorMessage");
    }
    // Compared as unsigned: a negative value is a large protocol error code.
    if (static_cast<uint32_t>(extendedReason) > kProtocolErrorLimit) {
        return "L_ProtocolErrWITHCODE_ErrorMessage";
    }
    return lookup(kExtendedReasons, extendedReason, "L_ErrMsg_Text");
}

// A disconnect is silent when the low byte is 1 or 2 or the reason is exactly 2824, but never with
// extended reason 5. For example, 513 (low byte 1) is silent and 3 is not.
bool isSilentDisconnect(int32_t reason, int32_t extendedReason) {
    const int32_t low = reason & 0xFF;
    return (reason == 2824 || low == 1 || low == 2) && extendedReason != 5;
}

// Unknown sub-codes give an empty view.
std::string_view authErrorKey(int32_t subCode) {
    return lookup(kAuthErrors, subCode, {});
}

// Only 2 and 307 have their own keys; every other code, 0 included, gets ZEP_UnKnowError.
std::string_view fatalErrorKey(int32_t code) {
    if (code == 2) {
        return "ZEPSecurityOut";
    }
    if (code == 307) {
        return "NoAppExist";
    }
    return "ZEP_UnKnowError";
}

}  // namespace zep::session
