#pragma once
// The auto-login setup of one published application: the form the farm describes for
// it, built on the fly, and the answers sent back to the farm.
#include <QDialog>
#include <QPixmap>
#include <string>
#include <vector>
#include "agent/core/UnitProxyClient.h"
#include "agent/dialogs/autologinrules.h"
#include "agent/dialogs/dialogkit.h"
#include "common/farm/farm.h"
#include "common/lang/LanguageStyle.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zep::ui {
class THeaderPanel;
}  // namespace zep::ui

namespace zep::agent::dialogs {

class TfrmAppAutoSetup : public QDialog {
    Q_OBJECT
  public:
    explicit TfrmAppAutoSetup(const lang::AgentLanguage& language, QWidget* parent = nullptr);

    // Shows the application and builds one input per field that asks for one. An
    // input starts with the answer the farm holds (SEND_COM) where it reads as one.
    void load(const QString& appName, const QPixmap& icon, std::vector<AutoLoginField> fields,
              int codePage, const encoding::ScrambleParams& scramble);

    // The answers text OK sends: every field's FORM_RECT and answer, the answers of
    // built inputs encoded afresh, the others as the farm sent them.
    std::string answersText() const;
    // The widget built for a field (matched by FORM_RECT), for tests; null for none.
    QWidget* inputFor(const QString& formRect) const;
    QString headerCaption() const;

  private:
    QString text(const char* key) const;
    QString answerOf(const QWidget* input) const;
    void build();

    const lang::AgentLanguage& language_;
    std::vector<AutoLoginField> fields_;
    std::vector<QWidget*> inputs_;
    int codePage_ = 0;
    encoding::ScrambleParams scramble_;
    ui::THeaderPanel* pnlHeader = nullptr;
    QFrame* page_ = nullptr;
    QLabel *NxLabel2 = nullptr, *NxLabel3 = nullptr, *Image1 = nullptr;
    QLineEdit* editName = nullptr;
    QPushButton *btnOK = nullptr, *BtnCancel = nullptr;
};

// Opens the setup of the application appId for the signed-in user of farm: fetches the
// form, shows the dialog and posts the answers on OK, then says whether the farm took
// them. Returns the farm's result, or -1 when nothing was sent.
int SetUpAutoLogin(QWidget* parent, const farm::TFarm& farm, TProxyClient& client,
                   const std::string& appId, const QString& appName, const QPixmap& icon,
                   const lang::AgentLanguage& language, const MessageFn& message);

}  // namespace zep::agent::dialogs
