#pragma once
// The password change: a small dialog that checks the new password against the
// gateway's policy, and the flow around it (policy request, dialog, RePWD, result box).
#include <QDialog>
#include <functional>
#include <string>
#include <vector>
#include "agent/core/UnitProxyClient.h"
#include "agent/dialogs/dialogkit.h"
#include "agent/dialogs/farmrules.h"
#include "common/farm/farm.h"
#include "common/lang/LanguageStyle.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace zep::ui {
class THeaderPanel;
}  // namespace zep::ui

namespace zep::agent::dialogs {

class TfrmRePwd : public QDialog {
    Q_OBJECT
  public:
    TfrmRePwd(const lang::AgentLanguage& language, MessageFn message, QWidget* parent = nullptr);

    // Sends the change: old password and the new one twice, as typed. The dialog stays
    // open with what was typed when the gateway refuses, so that a wrong old password
    // is mended in one box.
    using Submit =
        std::function<GatewayReply(const std::string& oldPassword, const std::string& newPassword1,
                                   const std::string& newPassword2)>;
    void setSubmit(Submit submit) { submit_ = std::move(submit); }
    // The gateway's code page: the policy counts the new password's bytes in it.
    void setCodePage(int codePage) { codePage_ = codePage; }
    // The gateway's answer to the last change sent; -1 when none was sent.
    int changeResult() const { return changeResult_; }

    void setUserName(const QString& user);
    // The gateway's policy text; empty for none.
    void setPolicy(const std::string& policyText);
    const PasswordPolicy& policy() const { return policy_; }
    QString policyText() const;

    QString oldPassword() const;
    QString newPassword1() const;
    QString newPassword2() const;

    void done(int result) override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QString text(const char* key) const;
    // The rules as words from the language file, joined as the language joins a list.
    QString ruleWords(const std::vector<PolicyRule>& rules) const;
    bool send();

    const lang::AgentLanguage& language_;
    MessageFn message_;
    PasswordPolicy policy_;
    Submit submit_;
    int codePage_;
    int changeResult_ = -1;
    ui::THeaderPanel* pnlRePwd = nullptr;
    QLabel *lbRePwdInfo = nullptr, *lbPolicy = nullptr, *imgInfo = nullptr;
    QLabel *lbUser = nullptr, *lbOldPwd = nullptr, *lbNewPwd1 = nullptr, *lbNewPwd2 = nullptr;
    QLineEdit *edUser = nullptr, *edOldPwd = nullptr, *edNewPwd1 = nullptr, *edNewPwd2 = nullptr;
    QPushButton *btnOK = nullptr, *btnCancel = nullptr;
};

// Changes the password of a user-name-and-password farm (Auth_Type 0) on its gateway.
// Returns the gateway's result (0 changed), or -1 when the farm uses another method or
// the user cancelled (after refusals, too). The farm record itself is not changed.
int ChangePassword(QWidget* parent, const farm::TFarm& farm, TProxyClient& client,
                   const lang::AgentLanguage& language, const MessageFn& message);

}  // namespace zep::agent::dialogs
