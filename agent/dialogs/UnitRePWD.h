#pragma once
// The password change: a small dialog that checks the new password against the
// gateway's policy, and the flow around it (policy request, dialog, RePWD, result box).
#include <QDialog>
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

    const lang::AgentLanguage& language_;
    MessageFn message_;
    PasswordPolicy policy_;
    ui::THeaderPanel* pnlRePwd = nullptr;
    QLabel *lbRePwdInfo = nullptr, *lbPolicy = nullptr, *imgInfo = nullptr;
    QLabel *lbUser = nullptr, *lbOldPwd = nullptr, *lbNewPwd1 = nullptr, *lbNewPwd2 = nullptr;
    QLineEdit *edUser = nullptr, *edOldPwd = nullptr, *edNewPwd1 = nullptr, *edNewPwd2 = nullptr;
    QPushButton *btnOK = nullptr, *btnCancel = nullptr;
};

// Changes the password of a user-name-and-password farm (Auth_Type 0) on its gateway.
// Returns the gateway's result (0 changed), or -1 when the farm uses another method or
// the user cancelled. The farm record itself is not changed.
int ChangePassword(QWidget* parent, const farm::TFarm& farm, TProxyClient& client,
                   const lang::AgentLanguage& language, const MessageFn& message);

}  // namespace zep::agent::dialogs
