#pragma once
// The farm management dialog: the stored farms as radio buttons, the settings of the
// selected one, new, delete, connection test and password change. Every change stays
// in the dialog's copies of the records until OK writes them all.
#include <QDialog>
#include <memory>
#include <string>
#include <vector>
#include "agent/core/UnitProxyClient.h"
#include "agent/dialogs/dialogkit.h"
#include "common/farm/farm.h"
#include "common/farm/store.h"
#include "common/lang/LanguageStyle.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

namespace zep::ui {
class THeaderPanel;
}  // namespace zep::ui

namespace zep::agent::dialogs {

// The key of a farm added in the dialog and not stored yet.
inline constexpr char kNewFarmKey[] = "New Farm";

class TfrmFarm : public QDialog {
    Q_OBJECT
  public:
    // agentAddress: the address of the farm the agent uses now; OK makes it the auto
    // farm again (the selected farm when the agent has none).
    TfrmFarm(farm::FarmStore& store, std::shared_ptr<TProxyClient> client,
             const lang::AgentLanguage& language, std::string agentAddress, MessageFn message,
             QWidget* parent = nullptr);
    ~TfrmFarm() override;

    struct Entry {
        std::string key;  // the stored address, or kNewFarmKey
        farm::TFarm farm;
        QRadioButton* button = nullptr;
    };
    const std::vector<Entry>& farms() const { return farms_; }
    int currentIndex() const { return current_; }
    // The selected farm's record as the boxes show it now.
    farm::TFarm selectedFarm();
    // True while a connection test is under way.
    bool testing() const { return testing_; }

  Q_SIGNALS:
    void connectionTested(bool reachable);

  private:
    QString text(const char* key) const;
    std::string field(const QString& box, size_t width) const;
    void createControls();
    void applyTexts();
    void buildList();
    QRadioButton* addButton(int position);
    void setButtonTexts(Entry& entry);
    void selectFarm(int index);
    void fillBoxes(const farm::TFarm& farm);
    void saveBoxes();
    void radioToggled(QRadioButton* button, bool checked);
    void authTypeChanged(int index);
    void proxyTypeChanged(int index);
    void newClicked();
    void deleteClicked();
    void testConnectClicked();
    void rePwdClicked();
    void showTestResult(bool ok, const QString& what);
    void okClicked();

    farm::FarmStore& store_;
    std::shared_ptr<TProxyClient> client_;
    const lang::AgentLanguage& language_;
    std::string agentAddress_;
    MessageFn message_;
    std::vector<Entry> farms_;
    int current_ = -1;
    bool filling_ = false;
    bool testing_ = false;

    ui::THeaderPanel* NxHeaderPanel1 = nullptr;
    QWidget* pnlFarms = nullptr;
    QLabel *lbAuthSet = nullptr, *lbNetSet = nullptr;
    QLabel *lbFarmName = nullptr, *lbFarmURL = nullptr, *lbAuthType = nullptr, *lbUser = nullptr,
           *lbPassword = nullptr;
    QLabel *lbProxyType = nullptr, *lbProxyAddress = nullptr, *lbProxyPort = nullptr,
           *lbProxyUser = nullptr, *lbProxyPwd = nullptr;
    QLabel* imgFarmStat = nullptr;
    QLabel* lbTestResult = nullptr;  // what the connection test found
    QLineEdit *edtFarmName = nullptr, *edtFarmURL = nullptr, *edtFarmUser = nullptr,
              *edtFarmPassword = nullptr;
    QLineEdit *edtProxyAddress = nullptr, *edtProxyPort = nullptr, *edtProxyUser = nullptr,
              *edtProxyPwd = nullptr;
    QComboBox *cmbAuthType = nullptr, *cmbProxyType = nullptr;
    QPushButton *btnTestConnect = nullptr, *btnRePWD = nullptr, *btnNew = nullptr,
                *btnDelete = nullptr, *btnOK = nullptr, *btnCancel = nullptr;
};

}  // namespace zep::agent::dialogs
