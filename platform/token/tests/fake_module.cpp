// A one-token PKCS#11 module for the paths SoftHSM never takes: a locked PIN, a token
// pulled out mid-conversation, a token that refuses sessions. It counts what its
// callers leave open, so tests can check that every path gives everything back.
//
// The test steers it through zep_fake_token_fail(), naming the call that fails and
// the error it returns; the fake is loaded once per process (dlopen keeps one copy),
// so the test and the token layer see the same state.
#include <p11-kit/pkcs11.h>

#include <cstring>
#include <string>

namespace {

struct State {
    bool initialised = false;
    int sessions = 0;
    bool loggedIn = false;
    std::string failingCall;
    CK_RV failure = CKR_OK;
    int finds = 0;  // searches begun and not finished
} state;

CK_RV outcome(const char* call) {
    return state.failingCall == call ? state.failure : CKR_OK;
}

CK_RV fakeInitialize(void*) {
    if (state.initialised) {
        return CKR_CRYPTOKI_ALREADY_INITIALIZED;
    }
    state.initialised = true;
    return CKR_OK;
}

CK_RV fakeFinalize(void*) {
    state.initialised = false;
    state.sessions = 0;
    state.loggedIn = false;
    return CKR_OK;
}

CK_RV fakeGetSlotList(CK_BBOOL, CK_SLOT_ID* list, CK_ULONG* count) {
    if (list != nullptr) {
        if (*count < 1) {
            return CKR_BUFFER_TOO_SMALL;
        }
        list[0] = 7;
    }
    *count = 1;
    return CKR_OK;
}

CK_RV fakeGetTokenInfo(CK_SLOT_ID, CK_TOKEN_INFO* info) {
    std::memset(info, 0, sizeof *info);
    std::memset(info->label, ' ', sizeof info->label);
    std::memcpy(info->label, "fake", 4);
    info->flags = CKF_TOKEN_INITIALIZED | CKF_USER_PIN_INITIALIZED | CKF_LOGIN_REQUIRED;
    return CKR_OK;
}

CK_RV fakeOpenSession(CK_SLOT_ID, CK_FLAGS, void*, CK_NOTIFY, CK_SESSION_HANDLE* session) {
    if (const CK_RV rv = outcome("C_OpenSession"); rv != CKR_OK) {
        return rv;
    }
    ++state.sessions;
    *session = 1;
    return CKR_OK;
}

CK_RV fakeCloseSession(CK_SESSION_HANDLE) {
    --state.sessions;
    state.loggedIn = false;
    return CKR_OK;
}

CK_RV fakeGetSessionInfo(CK_SESSION_HANDLE, CK_SESSION_INFO* info) {
    if (const CK_RV rv = outcome("C_GetSessionInfo"); rv != CKR_OK) {
        return rv;
    }
    std::memset(info, 0, sizeof *info);
    info->slotID = 7;
    const bool user = state.loggedIn && state.failingCall != "ready";
    info->state = user ? CKS_RO_USER_FUNCTIONS : CKS_RO_PUBLIC_SESSION;
    info->flags = CKF_SERIAL_SESSION;
    return CKR_OK;
}

CK_RV fakeLogin(CK_SESSION_HANDLE, CK_USER_TYPE, CK_UTF8CHAR*, CK_ULONG) {
    if (const CK_RV rv = outcome("C_Login"); rv != CKR_OK) {
        return rv;
    }
    state.loggedIn = true;
    return CKR_OK;
}

CK_RV fakeLogout(CK_SESSION_HANDLE) {
    state.loggedIn = false;
    return CKR_OK;
}

CK_RV fakeFindObjectsInit(CK_SESSION_HANDLE, CK_ATTRIBUTE*, CK_ULONG) {
    if (const CK_RV rv = outcome("C_FindObjectsInit"); rv != CKR_OK) {
        return rv;
    }
    ++state.finds;
    return CKR_OK;
}

// The token holds nothing a search could find.
CK_RV fakeFindObjects(CK_SESSION_HANDLE, CK_OBJECT_HANDLE*, CK_ULONG, CK_ULONG* count) {
    *count = 0;
    return CKR_OK;
}

CK_RV fakeFindObjectsFinal(CK_SESSION_HANDLE) {
    --state.finds;
    return CKR_OK;
}

CK_FUNCTION_LIST functions = [] {
    CK_FUNCTION_LIST f{};
    f.version = {2, 40};
    f.C_Initialize = fakeInitialize;
    f.C_Finalize = fakeFinalize;
    f.C_GetSlotList = fakeGetSlotList;
    f.C_GetTokenInfo = fakeGetTokenInfo;
    f.C_OpenSession = fakeOpenSession;
    f.C_CloseSession = fakeCloseSession;
    f.C_GetSessionInfo = fakeGetSessionInfo;
    f.C_Login = fakeLogin;
    f.C_Logout = fakeLogout;
    f.C_FindObjectsInit = fakeFindObjectsInit;
    f.C_FindObjects = fakeFindObjects;
    f.C_FindObjectsFinal = fakeFindObjectsFinal;
    return f;
}();

}  // namespace

extern "C" {

CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list) {
    *list = &functions;
    return CKR_OK;
}

// Test controls. call: the name of the call that fails ("ready" makes a login that
// never reaches the user state); empty for none.
__attribute__((visibility("default"))) void zep_fake_token_fail(const char* call,
                                                                unsigned long rv) {
    state.failingCall = call;
    state.failure = rv;
}

// Whatever a caller left behind: sessions, a login, an unfinished search, or the
// module still initialised.
__attribute__((visibility("default"))) int zep_fake_token_leftovers() {
    return state.sessions + (state.loggedIn ? 1 : 0) + state.finds + (state.initialised ? 1 : 0);
}

}  // extern "C"
