/*
 * Builds the password change dialog at fixed coordinates and runs the whole change flow around it.
 * ChangePassword asks the gateway for its policy through runAndWait under a wait cursor, then
 * gives the dialog the policy, the client's code page and a closure that sends the change, and
 * runs it modally. done stops an OK while the two new boxes differ, while the policy's rules are
 * broken, or while the gateway refuses, so the dialog only closes accepted after a change the
 * gateway took. showEvent writes the policy sentence, so setPolicy has to come before exec.
 * changeResult carries the gateway's last answer back to ChangePassword.
 */
#include "agent/dialogs/UnitRePWD.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <QStyle>
#include "agent/core/signin.h"
#include "common/farm/fields.h"
#include "common/gateway/gateway.h"
#include "ui/headerpanel.h"

namespace zep::agent::dialogs {

namespace {
constexpr QSize kClientSize(376, 323);
}

// codePage_ starts from the field code page and holds it until setCodePage replaces it;
// ChangePassword replaces it with the client's before the dialog is shown.
TfrmRePwd::TfrmRePwd(const lang::AgentLanguage& language, MessageFn message, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      language_(language),
      message_(std::move(message)),
      codePage_(farm::fieldCodePage()) {
    setObjectName(QStringLiteral("frmRePwd"));
    setFont(languageFont(language));
    setFixedSize(kClientSize);
    setWindowTitle(text("Agent_PWD_RePwdTitle"));

    pnlRePwd = new ui::THeaderPanel(this, true);
    pnlRePwd->setObjectName(QStringLiteral("pnlRePwd"));
    pnlRePwd->setGeometry(rect());
    pnlRePwd->setCaption(text("Agent_PWD_RePwdTitle"));
    // The panel's close button goes through reject, which done lets through without any of its
    // checks.
    connect(pnlRePwd, &ui::THeaderPanel::closeClicked, this, &QDialog::reject);

    // The white frame is 96 high from the top of the panel's body; lbPolicy, 62 high from 30, ends
    // 4 above the frame's bottom.
    const QRect body = pnlRePwd->body();
    auto* top = new QFrame(pnlRePwd);
    top->setObjectName(QStringLiteral("pnlTop"));
    top->setAutoFillBackground(true);
    QPalette white = top->palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    top->setPalette(white);
    top->setGeometry(body.left(), body.top(), body.width(), 96);
    imgInfo = new QLabel(top);
    imgInfo->setGeometry(14, 12, 32, 32);
    imgInfo->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    lbRePwdInfo = new QLabel(top);
    lbRePwdInfo->setObjectName(QStringLiteral("lbRePwdInfo"));
    lbRePwdInfo->setGeometry(56, 8, body.width() - 66, 20);
    lbPolicy = new QLabel(top);
    lbPolicy->setObjectName(QStringLiteral("lbPolicy"));
    lbPolicy->setWordWrap(true);
    lbPolicy->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lbPolicy->setGeometry(56, 30, 290, 62);

    // The rows start 12 below the white frame; row advances y by 32 for each, so the edit boxes
    // sit at body top plus 108, 140, 172 and 204, in the order of the calls below.
    int y = body.top() + 108;
    auto row = [&](const char* labelName, QLabel*& label, const char* editName, QLineEdit*& edit) {
        label = new QLabel(pnlRePwd);
        label->setObjectName(QString::fromLatin1(labelName));
        label->setGeometry(20, y, 100, 24);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        edit = new QLineEdit(pnlRePwd);
        edit->setObjectName(QString::fromLatin1(editName));
        edit->setGeometry(128, y, 210, 24);
        y += 32;
    };
    row("lbUser", lbUser, "edUser", edUser);
    row("lbOldPwd", lbOldPwd, "edOldPwd", edOldPwd);
    row("lbNewPwd1", lbNewPwd1, "edNewPwd1", edNewPwd1);
    row("lbNewPwd2", lbNewPwd2, "edNewPwd2", edNewPwd2);
    // The user box only shows the name given to setUserName.
    edUser->setEnabled(false);
    for (QLineEdit* e : {edOldPwd, edNewPwd1, edNewPwd2}) {
        e->setEchoMode(QLineEdit::Password);
    }
    auto* line = new QFrame(pnlRePwd);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    // With the fixed 376 by 323 size, the line sits 46 above the bottom; the buttons below are 80
    // wide, OK from 190 to 270 and Cancel from 280 to 360.
    line->setGeometry(10, height() - 46, width() - 20, 2);

    btnOK = new QPushButton(pnlRePwd);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setGeometry(width() - 186, height() - 36, 80, 26);
    btnOK->setDefault(true);
    // accept ends in done(Accepted), where the new password is checked and sent.
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    btnCancel = new QPushButton(pnlRePwd);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(width() - 96, height() - 36, 80, 26);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    lbRePwdInfo->setText(text("Agent_PWD_lbRePwdInfo"));
    lbUser->setText(text("Agent_PWD_lbUser"));
    lbOldPwd->setText(text("Agent_PWD_lbOldPwd"));
    lbNewPwd1->setText(text("Agent_PWD_lbNewPwd1"));
    lbNewPwd2->setText(text("Agent_PWD_lbNewPwd2"));
    btnOK->setText(text("Agent_PWD_btnOK"));
    btnCancel->setText(text("Agent_PWD_btnCancel"));

    // Centres on the available area of the primary screen; without a primary screen the dialog
    // keeps its position.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
}

QString TfrmRePwd::text(const char* key) const {
    return qs(language_.getText(key));
}

void TfrmRePwd::setUserName(const QString& user) {
    edUser->setText(user);
}

void TfrmRePwd::setPolicy(const std::string& policyText) {
    // Only parsed here; the label is written from the parsed policy when the dialog is shown.
    policy_ = ParsePasswordPolicy(policyText);
}

QString TfrmRePwd::policyText() const {
    // Empty until the dialog has been shown, and empty again after a show whose policy has no
    // text.
    return lbPolicy->text();
}

QString TfrmRePwd::oldPassword() const {
    return edOldPwd->text();
}
QString TfrmRePwd::newPassword1() const {
    return edNewPwd1->text();
}
QString TfrmRePwd::newPassword2() const {
    return edNewPwd2->text();
}

QString TfrmRePwd::ruleWords(const std::vector<PolicyRule>& rules) const {
    QString join = text("Agent_PWD_RuleJoin");
    // The language file keeps no blanks at the ends of a text; a Latin list puts one
    // after its comma.
    if (!join.isEmpty() && join.back().unicode() < 0x80) {
        // With a join of "," the words read as "a, b"; a join ending in a character above 0x7F is
        // used as it stands.
        join += QLatin1Char(' ');
    }
    QStringList words;
    // The words follow the order of the rules passed in.
    for (const PolicyRule rule : rules) {
        switch (rule) {
            case PolicyRule::Length:
                // Every "%d" in the text is replaced with the policy's minimum length.
                words << text("Agent_PWD_RuleLength")
                             .replace(QLatin1String("%d"), QString::number(policy_.minLength));
                break;
            case PolicyRule::Lower:
                words << text("Agent_PWD_RuleLower");
                break;
            case PolicyRule::Upper:
                words << text("Agent_PWD_RuleUpper");
                break;
            case PolicyRule::Digit:
                words << text("Agent_PWD_RuleDigit");
                break;
            case PolicyRule::Other:
                words << text("Agent_PWD_RuleOther");
                break;
        }
    }
    // An empty rule list gives the language's text for no policy instead of an empty string.
    return words.isEmpty() ? text("Agent_PWD_PolicyNone") : words.join(join);
}

void TfrmRePwd::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Filled again on each show, so a policy set between two shows appears on the next one.
    if (policy_.text.empty()) {
        lbPolicy->clear();
    } else {
        lbPolicy->setText(text("Agent_PWD_PolicyInfo")
                              .replace(QLatin1String("%s"), ruleWords(RequiredRules(policy_))));
    }
    edOldPwd->setFocus();
}

void TfrmRePwd::done(int result) {
    if (result == QDialog::Accepted) {
        // Returning without QDialog::done keeps the dialog open with all boxes as typed.
        if (edNewPwd1->text() != edNewPwd2->text()) {
            message_(this, BoxKind::Warning, text("sWaringCaption"), text("NewPwd2Error"));
            return;
        }
        // The gateway counts the bytes of its code page, as the sign-in sends them.
        const std::string bytes = gatewayPassword(edNewPwd1->text().toStdString(), codePage_).bytes;
        // The warning names only the rules this password breaks, and focus goes back to the first
        // new box.
        const std::vector<PolicyRule> broken = BrokenRules(policy_, bytes);
        if (!broken.empty()) {
            message_(this, BoxKind::Warning, text("sWaringCaption"),
                     text("Agent_PWD_RuleBroken").replace(QLatin1String("%s"), ruleWords(broken)));
            edNewPwd1->setFocus();
            return;
        }
        // Without a submit function the checks alone let OK close the dialog; a refused send keeps
        // it open.
        if (submit_ && !send()) {
            return;
        }
    }
    QDialog::done(result);
}

bool TfrmRePwd::send() {
    // The texts are copied into std::strings before the wait, so the closure holds its own copies
    // and a copy of submit_.
    const std::string oldPassword = edOldPwd->text().toStdString();
    const std::string new1 = edNewPwd1->text().toStdString();
    const std::string new2 = edNewPwd2->text().toStdString();
    // OK stays disabled and the cursor busy for the wait; both are restored before any message box
    // comes up.
    btnOK->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const GatewayReply reply = runAndWait(
        [submit = submit_, oldPassword, new1, new2] { return submit(oldPassword, new1, new2); });
    QApplication::restoreOverrideCursor();
    btnOK->setEnabled(true);
    // Kept on every attempt, refusals included; after a refusal and a cancel it holds that
    // refusal, which ChangePassword then ignores.
    changeResult_ = reply.result;
    if (reply.result != 0) {
        // No reply at all (the network) has no message of the gateway to show.
        message_(this, BoxKind::Warning, text("Agent_ErrorTip"),
                 reply.msgDesc.empty() ? text("Agent_ConnectError") : qs(reply.msgDesc));
        // The old password is selected so that a refused change can be retried by typing over it.
        edOldPwd->setFocus();
        edOldPwd->selectAll();
        return false;
    }
    message_(this, BoxKind::Information, text("Agent_InfoTip"), text("Agent_Farm_ChangePWDSucces"));
    return true;
}

int ChangePassword(QWidget* parent, const farm::TFarm& farm, TProxyClient& client,
                   const lang::AgentLanguage& language, const MessageFn& message) {
    // Any other method returns -1 without a request or a dialog.
    if (farm.Auth_Type != farm::AuthPassword) {
        return -1;
    }
    auto text = [&](const char* key) { return qs(language.getText(key)); };
    TfrmRePwd dialog(language, message, parent);
    dialog.setUserName(qs(farm.UserName));

    struct PolicyAnswer {
        GatewayReply reply;
        std::string policy;
    };
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The farm is copied into the closure and the client taken by reference; getPwdPolicy fills
    // the policy string, which starts empty.
    const PolicyAnswer answer = runAndWait([&client, farm] {
        PolicyAnswer a;
        a.reply = client.getPwdPolicy(farm, a.policy);
        return a;
    });
    QApplication::restoreOverrideCursor();
    // A failed policy request only warns: the dialog still opens, with answer.policy as
    // getPwdPolicy left it.
    if (answer.reply.result != 0) {
        message(
            parent, BoxKind::Warning, text("Agent_WarningTip"),
            answer.reply.msgDesc.empty() ? text("Agent_ConnectError") : qs(answer.reply.msgDesc));
    }
    dialog.setPolicy(answer.policy);
    dialog.setCodePage(client.codePage());
    // The closure holds the client by reference; the client outlives it because the dialog is
    // local to this call.
    dialog.setSubmit([&client, farm](const std::string& oldPassword, const std::string& new1,
                                     const std::string& new2) {
        return client.rePwd(farm, oldPassword, new1, new2);
    });
    // A cancel returns -1 even when refused attempts came before it.
    if (dialog.exec() != QDialog::Accepted) {
        return -1;
    }
    // Reached only after send succeeded, so this is the 0 that send stored.
    return dialog.changeResult();
}

}  // namespace zep::agent::dialogs
