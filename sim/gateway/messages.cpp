/*
 * Maps each Msg to the result code, message id and texts a reply carries. outcome() and
 * mustChange() build the Outcome, and messageText() picks its simplified Chinese, traditional
 * Chinese or English text. MustChange texts depend on the message id, so a specific must-change
 * reason needs mustChange() with that id.
 */
#include "sim/gateway/messages.h"

namespace zep::sim {

namespace {

struct Texts {
    const char* zhCn;
    const char* zhTw;
    const char* en;
};

// Texts depend only on msg, except for MustChange, which also looks at msgId.
Texts textsFor(const Outcome& o) {
    switch (o.msg) {
        case Msg::Ok:
            // Successes without a message send an empty MsgDesc.
            return {"", "", ""};
        case Msg::BadCredentials:
            return {"用户名或密码错误", "用戶名或密碼錯誤", "Wrong user name or password"};
        case Msg::WrongAuthType:
            return {"认证方式与账户不符", "認證方式與帳戶不符",
                    "The authentication type does not match the account"};
        case Msg::BadTicket:
            return {"启动链接无效或已过期", "啟動連結無效或已過期", "The launch link is not valid"};
        case Msg::MustChange:
            // Ids 20, 21 and 22 have their own texts; any other id gets the administrator text.
            if (o.msgId == "20") {
                return {"首次登录，请修改密码", "首次登入，請修改密碼",
                        "First sign-in: please change your password"};
            }
            if (o.msgId == "21") {
                return {"密码已过期，请修改密码", "密碼已過期，請修改密碼",
                        "Your password has expired: please change it"};
            }
            if (o.msgId == "22") {
                return {"密码不符合密码策略，请修改密码", "密碼不符合密碼策略，請修改密碼",
                        "Your password does not meet the password policy: please change it"};
            }
            return {"管理员要求修改密码", "管理員要求修改密碼",
                    "The administrator asks you to change your password"};
        case Msg::UnknownApp:
            return {"应用程序不存在或无权使用", "應用程式不存在或無權使用",
                    "No such application, or not published to you"};
        case Msg::BadRequest:
            return {"请求参数错误", "請求參數錯誤", "Malformed request"};
        case Msg::OldPasswordWrong:
            return {"旧密码错误", "舊密碼錯誤", "The old password is wrong"};
        case Msg::NewPasswordsDiffer:
            return {"两次输入的新密码不一致", "兩次輸入的新密碼不一致", "The new passwords differ"};
        case Msg::ChangeNotSupported:
            return {"该账户不能修改密码", "該帳戶不能修改密碼",
                    "This account's password cannot be changed here"};
        case Msg::PasswordChanged:
            return {"密码修改成功", "密碼修改成功", "Password changed"};
        case Msg::Saved:
            return {"保存成功", "儲存成功", "Saved"};
    }
    // Reached only when msg matches none of the cases above.
    return {"", "", ""};
}

}  // namespace

// Result codes group the messages: 0 success, 1 sign-in failures, 2 must change, 3 unknown
// application, 4 malformed request, 5 password change failures. msgId is the finer code sent as
// MsgID.
Outcome outcome(Msg msg) {
    switch (msg) {
        case Msg::Ok:
        case Msg::PasswordChanged:
        case Msg::Saved:
            return {0, "0", msg};
        case Msg::BadCredentials:
            return {1, "1001", msg};
        case Msg::WrongAuthType:
            return {1, "1002", msg};
        case Msg::BadTicket:
            return {1, "1003", msg};
        case Msg::MustChange:
            // A bare MustChange means the first sign-in case, id 20.
            return mustChange(20);
        case Msg::UnknownApp:
            return {3, "1101", msg};
        case Msg::BadRequest:
            return {4, "1201", msg};
        case Msg::OldPasswordWrong:
            return {5, "1301", msg};
        case Msg::NewPasswordsDiffer:
            return {5, "1302", msg};
        case Msg::ChangeNotSupported:
            return {5, "1303", msg};
    }
    // Any value matching no case is reported as a malformed request.
    return {4, "1201", Msg::BadRequest};
}

// Example: mustChange(22) gives result 2, MsgID "22" and the password policy text.
Outcome mustChange(int msgId) {
    return {2, std::to_string(msgId), Msg::MustChange};
}

// Language is matched exactly: "EN" and "ZH-TW" select those texts, and anything else, "en"
// included, gets simplified Chinese.
std::string messageText(const Outcome& o, std::string_view language) {
    const Texts t = textsFor(o);
    if (language == "EN") {
        return t.en;
    }
    if (language == "ZH-TW") {
        return t.zhTw;
    }
    return t.zhCn;
}

}  // namespace zep::sim
