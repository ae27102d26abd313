#pragma once
// The session client's message box (TfrmZepMessageBox): a frameless box with its own
// taskbar button, an icon and a word-wrapped message, an OK button, a link that
// unfolds a read-only memo with the details support staff ask for (the application,
// the server, this computer), and a link to the online help: the http or https page
// of the context's support address, hidden when there is none.
//
// ShowZepMessageBox shows it modally. Tests and headless runs can put a presenter in
// its place (setMessageBoxPresenter), and the same for the yes/no questions. UI
// thread only.

#include <QDialog>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/forms/formkit.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace zep::client::forms {

// The launch record's part of the details, decoded already (the farm user in plain
// text).
struct LaunchDetails {
    std::string appId;
    std::string appName;
    std::string serverAddress;  // host:port as the profile gives it
    std::string farmUser;
};

// Everything the details memo lists besides the message.
struct MessageDetails {
    std::optional<LaunchDetails> launch;  // none: the box was raised before the profile
    std::string computer;                 // the computer's name (upper case, NetBIOS form)
    std::vector<std::string> ipv4;        // the local IPv4 addresses
    std::string fingerprint;              // the client fingerprint
};

// The memo's text: the message, an empty line, [Application] and [Server] when a
// launch record is given, then [Client]. Lines end with "\n".
QString detailText(const QString& text, const MessageDetails& details);

// Icon indexes of ShowZepMessageBox.
inline constexpr int kIconInformation = 0;
inline constexpr int kIconError = 2;
inline constexpr int kIconNone = 3;

class TfrmZepMessageBox : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kWidth = 432;
    static constexpr int kHeight = 324;  // with the details memo shown
    static constexpr int kMemoHeight = 152;
    static constexpr int kTextWidth = 353;
    static constexpr int kTextWidthNoIcon = 400;

    explicit TfrmZepMessageBox(const FormContext& context, QWidget* parent = nullptr);

    // What ShowZepMessageBox puts in: the caption ("Zep Client" when empty) in the
    // header and the window title, the text, the icon (0 information, 1 warning,
    // 2 error, 3 none: the text then starts where the icon would be and is 400 wide)
    // and the details memo.
    void setMessage(const QString& text, const QString& caption, const MessageDetails& details,
                    int icon);

    QString caption() const;
    bool detailsShown() const { return detailsShown_; }

  public Q_SLOTS:
    void btnCloseClick();
    void lnkShowDetailedClick();
    void lnkAskCorvaneClick();

  private:
    void updateDetailLink();

    FormContext context_;
    ui::THeaderPanel* NxHeaderPanel1 = nullptr;
    QLabel* lblText = nullptr;
    QLabel* gphMsg = nullptr;
    QPushButton* btnOK = nullptr;
    QLabel* lnkShowDetailed = nullptr;
    QLabel* lnkAskCorvane = nullptr;
    QPlainTextEdit* mmoDetail = nullptr;
    bool detailsShown_ = false;
};

// Shows the box modally, in the middle of the screen, as a window of its own with its
// own taskbar button (it never hides behind an owner), and returns its result:
// QDialog::Accepted (1) for OK, QDialog::Rejected (0) when it was closed otherwise.
int ShowZepMessageBox(const FormContext& context, const QString& text, const QString& caption,
                      const MessageDetails& details, int icon);

// The yes/no question of the session window: a standard box with an information icon,
// caption from "sInfoCaption", text from textKey ("ClientExitInfo", "QVTLogOffInfo",
// "QVTDisconnect"). True on Yes.
bool askQuestion(const FormContext& context, std::string_view textKey, QWidget* parent = nullptr);
// The same with texts given.
bool askQuestion(const QString& caption, const QString& text, QWidget* parent = nullptr);

// Replacements for the modal boxes (tests, scripted runs); an empty function restores
// the real boxes.
using MessageBoxPresenter = std::function<int(const QString& text, const QString& caption,
                                              const MessageDetails& details, int icon)>;
void setMessageBoxPresenter(MessageBoxPresenter presenter);
using QuestionPresenter = std::function<bool(const QString& caption, const QString& text)>;
void setQuestionPresenter(QuestionPresenter presenter);

}  // namespace zep::client::forms
