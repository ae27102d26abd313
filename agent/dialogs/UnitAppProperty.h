#pragma once
// TfrmAppProperty: the read-only facts of one catalogue entry (icon, name, id, folder,
// kind and URL text) in a small borderless dialog with a header. The facts come from
// viewrules.h; the dialog only shows them.

#include <QDialog>
#include <QImage>
#include <vector>

#include "common/gateway/gateway.h"
#include "common/lang/LanguageStyle.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace zep::ui {
class THeaderPanel;
struct ColorScheme;
}  // namespace zep::ui

namespace zep::agent::dialogs {

class TfrmAppProperty : public QDialog {
    Q_OBJECT
  public:
    TfrmAppProperty(const lang::AgentLanguage& language, QWidget* parent = nullptr);

    void setScheme(const ui::ColorScheme& scheme);
    // Fills the rows from the entry; `catalogue` names the entry's folder.
    void load(const gateway::TApplicationRecord& entry,
              const std::vector<gateway::TApplicationRecord>& catalogue, const QImage& icon);

  private:
    QString text(const std::string& key) const;

    const lang::AgentLanguage& language_;
    ui::THeaderPanel* pnlTitle = nullptr;
    QWidget* NxTabSheet1 = nullptr;
    QLabel* Image1 = nullptr;
    QLineEdit* editName = nullptr;
    QLabel *NxLabel1 = nullptr, *NxLabel2 = nullptr, *NxLabel3 = nullptr, *NxLabel4 = nullptr;
    QLabel *lbAppID = nullptr, *lbLocation = nullptr, *lbFileType = nullptr;
    QPlainTextEdit* NxMemo1 = nullptr;
    QPushButton* btnOK = nullptr;
};

}  // namespace zep::agent::dialogs
