#pragma once
// The gateway's own result codes and message texts. The client shows MsgDesc as it
// comes and interprets only result 0, the update demand and MsgID 20 to 27 (the
// password must be changed), so the other codes here are this farm's own choice;
// they avoid -1 and -9, which the client uses for its own conditions, and 6, which a
// web-launch reply treats as success.

#include <string>
#include <string_view>

namespace zep::sim {

enum class Msg {
    Ok,
    BadCredentials,
    WrongAuthType,
    BadTicket,
    MustChange,  // MsgID 20..27 given separately
    UnknownApp,
    BadRequest,
    OldPasswordWrong,
    NewPasswordsDiffer,
    ChangeNotSupported,
    PasswordChanged,
    Saved,
};

struct Outcome {
    int result = 0;
    std::string msgId = "0";
    Msg msg = Msg::Ok;
};

Outcome outcome(Msg msg);
// The password-change demand with its MsgID (20..27).
Outcome mustChange(int msgId);

// The text for the request's Language value ("ZH-CN", "ZH-TW", "EN"; anything else
// reads as ZH-CN). UTF-8.
std::string messageText(const Outcome& outcome, std::string_view language);

}  // namespace zep::sim
