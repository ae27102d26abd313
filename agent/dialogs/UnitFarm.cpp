/*
 * Edits the list of farms in a frameless dialog. A scrollable column holds one radio button per
 * farm, and boxes on the right show the selected farm's address, sign-in method and proxy. farms_
 * holds each farm with its storage key and button, and current_ indexes the selected one.
 * saveBoxes copies the boxes into that farm when its button is unchecked and before a connection
 * test, a password change or OK. fillBoxes sets filling_ so the change handlers neither write back
 * nor clear boxes while a farm is loaded. OK rewrites the store's farm list and its automatic
 * address.
 */
#include "agent/dialogs/UnitFarm.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QStringList>
#include "agent/dialogs/UnitRePWD.h"
#include "agent/dialogs/farmrules.h"
#include "common/farm/address.h"
#include "common/farm/fields.h"
#include "common/farm/newfarm.h"
#include "ui/headerpanel.h"

namespace zep::agent::dialogs {

namespace {
// A farm made by the dialog: no gateway address and no user until the user types them.
farm::TFarm unfilled(farm::TFarm f) {
    // An empty FarmHost is what the connection test and OK treat as a farm with no address yet.
    f.FarmHost.clear();
    f.FarmPort = 0;
    f.UserName.clear();
    return f;
}

constexpr QSize kDialogSize(582, 442);
constexpr int kButtonHeight = 40;
// Width of the left column holding the farm list. The edit boxes start to its right.
constexpr int kColumnWidth = 200;
// Design positions of the password row; token methods move it up into the user row.
constexpr int kUserRowTop = 152;
constexpr int kPasswordRowTop = 184;

// Example: "None, Password ,PIN" gives three trimmed items. An empty text gives a single empty
// item.
QStringList commaItems(const QString& text) {
    QStringList items = text.split(QLatin1Char(','));
    for (QString& item : items) {
        item = item.trimmed();
    }
    return items;
}

// Example: " 8080 " gives 8080, while "" or "80a" gives the fallback.
int numberOr(const QString& text, int fallback) {
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok ? n : fallback;
}
}  // namespace

TfrmFarm::TfrmFarm(farm::FarmStore& store, std::shared_ptr<TProxyClient> client,
                   const lang::AgentLanguage& language, std::string agentAddress, MessageFn message,
                   QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      store_(store),
      client_(std::move(client)),
      language_(language),
      agentAddress_(std::move(agentAddress)),
      message_(std::move(message)) {
    setObjectName(QStringLiteral("frmFarm"));
    setFont(languageFont(language));
    setFixedSize(kDialogSize);
    // The order matters: applyTexts fills the combo lists on widgets createControls made, and
    // buildList's selection runs fillBoxes, which picks items from those lists.
    createControls();
    applyTexts();
    buildList();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
}

TfrmFarm::~TfrmFarm() = default;

QString TfrmFarm::text(const char* key) const {
    return qs(language_.getText(key));
}

std::string TfrmFarm::field(const QString& box, size_t width) const {
    // Widths are counted as the store counts them when it loads the farm again (the
    // fields' code page): a value cut here comes back unchanged.
    return farm::cutText(box.toStdString(), width);
}

void TfrmFarm::createControls() {
    NxHeaderPanel1 = new ui::THeaderPanel(this, true);
    NxHeaderPanel1->setObjectName(QStringLiteral("NxHeaderPanel1"));
    NxHeaderPanel1->setGeometry(rect());
    connect(NxHeaderPanel1, &ui::THeaderPanel::closeClicked, this, &QDialog::reject);
    QWidget* host = NxHeaderPanel1;
    // The list and the first section start below the header's bar.
    const int top = NxHeaderPanel1->headerStyle().barHeight;

    auto* scroll = new QScrollArea(host);
    scroll->setObjectName(QStringLiteral("sbFarms"));
    scroll->setGeometry(6, top + 8, kColumnWidth - 6, 360);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pnlFarms = new QWidget;
    pnlFarms->setObjectName(QStringLiteral("pnlFarms"));
    pnlFarms->resize(kColumnWidth - 26, 10);
    scroll->setWidget(pnlFarms);

    // Labels end 8 pixels before their fields.
    auto label = [host](const char* name, int x, int y, int w = 80) {
        auto* l = new QLabel(host);
        l->setObjectName(QString::fromLatin1(name));
        l->setGeometry(x, y, w, 24);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return l;
    };
    auto edit = [host](const char* name, int x, int y, int w) {
        auto* e = new QLineEdit(host);
        e->setObjectName(QString::fromLatin1(name));
        e->setGeometry(x, y, w, 24);
        return e;
    };
    auto button = [host](const char* name, int x, int y, int w = 80) {
        auto* b = new QPushButton(host);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(x, y, w, 26);
        // Only OK is a default button. Otherwise Enter in a box would press whichever button last
        // had focus.
        b->setAutoDefault(false);
        return b;
    };
    auto section = [host](const char* name, int y) {
        auto* l = new QLabel(host);
        l->setObjectName(QString::fromLatin1(name));
        l->setGeometry(kColumnWidth + 12, y, 340, 20);
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
        auto* line = new QFrame(host);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        line->setGeometry(kColumnWidth + 12, y + 20, 360, 2);
        return l;
    };
    // Labels are 80 wide at x 202, ending at 282, which is 8 pixels before the fields at fx 290.
    const int lx = kColumnWidth + 2, fx = kColumnWidth + 90, fw = 170;
    lbAuthSet = section("lbAuthSet", top + 6);
    lbFarmName = label("lbFarmName", lx, 56);
    edtFarmName = edit("edtFarmName", fx, 56, fw);
    lbFarmURL = label("lbFarmURL", lx, 88);
    edtFarmURL = edit("edtFarmURL", fx, 88, fw + 90);
    lbAuthType = label("lbAuthType", lx, 120);
    cmbAuthType = new QComboBox(host);
    cmbAuthType->setObjectName(QStringLiteral("cmbAuthType"));
    cmbAuthType->setGeometry(fx, 120, fw, 24);
    // One pixel above the row, so the 26-pixel button centres on the 24-pixel combo.
    btnTestConnect = button("btnTestConnect", fx + fw + 6, 119, 76);
    imgFarmStat = new QLabel(host);
    imgFarmStat->setObjectName(QStringLiteral("imgFarmStat"));
    imgFarmStat->setGeometry(fx + fw + 88, 124, 16, 16);
    lbUser = label("lbUser", lx, kUserRowTop);
    edtFarmUser = edit("edtFarmUser", fx, kUserRowTop, fw);
    lbPassword = label("lbPassword", lx, kPasswordRowTop);
    edtFarmPassword = edit("edtFarmPassword", fx, kPasswordRowTop, fw);
    edtFarmPassword->setEchoMode(QLineEdit::Password);
    btnRePWD = button("btnRePWD", fx + fw + 6, kPasswordRowTop - 1, 76);

    lbTestResult = new QLabel(host);
    lbTestResult->setObjectName(QStringLiteral("lbTestResult"));
    // Spans from the field column to 12 pixels before the right edge without wrapping.
    // showTestResult puts the full text in the tooltip as well.
    lbTestResult->setGeometry(fx, 209, width() - fx - 12, 15);
    lbTestResult->setWordWrap(false);

    lbNetSet = section("lbNetSet", 224);
    lbProxyType = label("lbProxyType", lx, 254);
    cmbProxyType = new QComboBox(host);
    cmbProxyType->setObjectName(QStringLiteral("cmbProxyType"));
    cmbProxyType->setGeometry(fx, 254, fw, 24);
    lbProxyAddress = label("lbProxyAddress", lx, 286);
    edtProxyAddress = edit("edtProxyAddress", fx, 286, fw);
    lbProxyPort = label("lbProxyPort", fx + fw, 286, 40);
    edtProxyPort = edit("edtProxyPort", fx + fw + 44, 286, 46);
    lbProxyUser = label("lbProxyUser", lx, 318);
    edtProxyUser = edit("edtProxyUser", fx, 318, fw);
    lbProxyPwd = label("lbProxyPwd", lx, 350);
    edtProxyPwd = edit("edtProxyPwd", fx, 350, fw);
    edtProxyPwd->setEchoMode(QLineEdit::Password);

    auto* line = new QFrame(host);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setGeometry(8, 392, width() - 16, 2);
    btnNew = button("btnNew", 12, 402);
    btnDelete = button("btnDelete", 100, 402);
    btnOK = button("btnOK", width() - 184, 402);
    btnOK->setDefault(true);
    btnOK->setAutoDefault(true);
    btnCancel = button("btnCancel", width() - 96, 402);

    // The name goes into the farm and its button caption as it is typed; other boxes wait for
    // saveBoxes. filling_ keeps fillBoxes' own setText from writing back.
    connect(edtFarmName, &QLineEdit::textChanged, this, [this](const QString& name) {
        if (current_ >= 0 && !filling_) {
            farms_[current_].farm.FarmName = field(name, farm::width::FarmName);
            setButtonTexts(farms_[current_]);
        }
    });
    // These fire once when applyTexts fills the empty lists and item 0 becomes current. While
    // hidden, the handlers then only lay out the rows and clear boxes that are still empty.
    connect(cmbAuthType, &QComboBox::currentIndexChanged, this, &TfrmFarm::authTypeChanged);
    connect(cmbProxyType, &QComboBox::currentIndexChanged, this, &TfrmFarm::proxyTypeChanged);
    connect(btnNew, &QPushButton::clicked, this, &TfrmFarm::newClicked);
    connect(btnDelete, &QPushButton::clicked, this, &TfrmFarm::deleteClicked);
    connect(btnTestConnect, &QPushButton::clicked, this, &TfrmFarm::testConnectClicked);
    connect(btnRePWD, &QPushButton::clicked, this, &TfrmFarm::rePwdClicked);
    connect(btnOK, &QPushButton::clicked, this, &TfrmFarm::okClicked);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmFarm::applyTexts() {
    NxHeaderPanel1->setCaption(text("Agent_Farm_Title"));
    setWindowTitle(text("Agent_Farm_Title"));
    cmbAuthType->addItems(commaItems(text("Agent_Farm_AuthType")));
    cmbProxyType->addItems(commaItems(text("Agent_Farm_ProxyType")));
    // The lists open as wide as their longest item, whatever the box's width.
    for (QComboBox* box : {cmbAuthType, cmbProxyType}) {
        // The drop-down opens as wide as its widest item plus 24 pixels.
        box->view()->setMinimumWidth(box->view()->sizeHintForColumn(0) + 24);
    }
    // Labels and buttons take "Agent_Farm_" + their own name.
    for (QWidget* w : std::initializer_list<QWidget*>{
             lbAuthSet, lbNetSet, lbFarmName, lbFarmURL, lbAuthType, lbUser, lbPassword,
             lbProxyType, lbProxyAddress, lbProxyPort, lbProxyUser, lbProxyPwd, btnTestConnect,
             btnRePWD, btnNew, btnDelete, btnOK, btnCancel}) {
        const QString value = text(("Agent_Farm_" + w->objectName().toStdString()).c_str());
        // Each widget takes the text through its own setter; a widget that is neither a label nor
        // a button would be left untouched.
        if (auto* l = qobject_cast<QLabel*>(w)) {
            l->setText(value);
        } else if (auto* b = qobject_cast<QPushButton*>(w)) {
            b->setText(value);
        }
    }
}

void TfrmFarm::buildList() {
    // Old buttons are deleted so the list can be built again from the store.
    for (Entry& e : farms_) {
        delete e.button;
    }
    farms_.clear();
    // No farm is current until selectFarm below, so saveBoxes does nothing in between.
    current_ = -1;
    std::vector<std::string> list;
    std::string autoAddress;
    store_.readFarmList(list, autoAddress);
    for (const std::string& key : list) {
        Entry e;
        e.key = key;
        store_.loadFarm(e.farm, key);
        farms_.push_back(std::move(e));
    }
    if (farms_.empty()) {
        // The first farm, to be filled in: its name, and no address or user that could
        // pass for real ones. It is stored on OK like any other; until then nothing is
        // written for an address nobody typed.
        Entry e;
        e.key = kNewFarmKey;
        e.farm = unfilled(farm::FirstFarm());
        farms_.push_back(std::move(e));
    }
    // Example: with farms A, B and C and B's address stored as automatic, selected becomes 1 and C
    // is no longer compared.
    int selected = farms_.empty() ? -1 : 0;
    for (size_t i = 0; i < farms_.size(); ++i) {
        farms_[i].button = addButton(int(i));
        setButtonTexts(farms_[i]);
        if (selected == 0 && farm::FarmAddress(farms_[i].farm) == autoAddress) {
            selected = int(i);
        }
    }
    if (selected >= 0) {
        selectFarm(selected);
    }
}

QRadioButton* TfrmFarm::addButton(int position) {
    auto* b = new QRadioButton(pnlFarms);
    b->setObjectName(QStringLiteral("NxRadioButton%1").arg(position + 1));
    // Button i sits at y = 48·i + 8: 40 high with an 8-pixel gap. The panel grows to 48·(i+1) + 8,
    // which is 152 for three buttons, so the scroll area can reach the last one.
    b->setGeometry(4, (kButtonHeight + 8) * position + 8, 170, kButtonHeight);
    // Needed for buttons added while the dialog is showing, as newClicked does.
    b->show();
    pnlFarms->resize(pnlFarms->width(), (kButtonHeight + 8) * (position + 1) + 8);
    // Each handler carries the button and not an index; radioToggled looks the index up because
    // deletion shifts positions.
    connect(b, &QRadioButton::toggled, this, [this, b](bool checked) { radioToggled(b, checked); });
    return b;
}

void TfrmFarm::setButtonTexts(Entry& entry) {
    // Caption and address on two lines; the address is the farm's key for storage.
    const std::string address = entry.key == kNewFarmKey && entry.farm.FarmHost.empty()
                                    ? std::string()
                                    : farm::FarmAddress(entry.farm);
    entry.button->setText(qs(entry.farm.FarmName) + QLatin1Char('\n') + qs(address));
    entry.button->setToolTip(qs(address));
}

void TfrmFarm::selectFarm(int index) {
    farms_[index].button->setChecked(true);
}

void TfrmFarm::radioToggled(QRadioButton* button, bool checked) {
    int index = -1;
    // Buttons are unique in farms_, so at most one entry matches.
    for (size_t i = 0; i < farms_.size(); ++i) {
        if (farms_[i].button == button) {
            index = int(i);
        }
    }
    if (index < 0) {
        return;
    }
    // A button being unchecked while its farm is still current has its boxes saved into that farm
    // before current_ moves on.
    if (!checked) {
        button->setStyleSheet(QString());
        if (index == current_) {
            saveBoxes();
        }
        return;
    }
    button->setStyleSheet(QStringLiteral(
        "QRadioButton { background: palette(highlight); color: palette(highlighted-text); }"));
    current_ = index;
    fillBoxes(farms_[index].farm);
}

void TfrmFarm::fillBoxes(const farm::TFarm& f) {
    // filling_ covers the whole call, because setText and setCurrentIndex below run handlers that
    // would otherwise write back or clear boxes.
    filling_ = true;
    edtFarmName->setText(qs(f.FarmName));
    // A farm without a host shows an empty box rather than an address built from no host.
    edtFarmURL->setText(f.FarmHost.empty() ? QString() : qs(farm::FarmAddress(f)));
    // A method outside the list falls back to item 0.
    cmbAuthType->setCurrentIndex(
        f.Auth_Type >= 0 && f.Auth_Type < cmbAuthType->count() ? f.Auth_Type : 0);
    // Called directly, because setCurrentIndex emits nothing when the index does not change, yet
    // the rows must still match this farm's method.
    authTypeChanged(cmbAuthType->currentIndex());
    edtFarmUser->setText(qs(f.UserName));
    // Only the digest of the password is kept, so the box cannot show it; left empty it
    // keeps the stored value, typed into it replaces it.
    const bool token = AuthFieldsFor(f.Auth_Type).pinLabel;
    // PIN methods keep their secret in PIN, the others in PassWord; the placeholder reports
    // whichever one this farm uses.
    const bool stored = token ? !f.PIN.empty() : !f.PassWord.empty();
    edtFarmPassword->clear();
    edtFarmPassword->setPlaceholderText(stored ? text("Agent_Farm_PasswordKept") : QString());
    cmbProxyType->setCurrentIndex(
        f.Proxy.ProxyType >= 0 && f.Proxy.ProxyType < cmbProxyType->count() ? f.Proxy.ProxyType
                                                                            : 0);
    proxyTypeChanged(cmbProxyType->currentIndex());
    edtProxyAddress->setText(qs(f.Proxy.ProxyServer));
    // A port of 0 shows as "0".
    edtProxyPort->setText(QString::number(f.Proxy.ProxyPort));
    edtProxyUser->setText(qs(f.Proxy.ProxyUser));
    edtProxyPwd->setText(qs(f.Proxy.ProxyPwd));
    // ConnTestState is 1 after a passed test and 2 after a failed one, as testConnectClicked sets
    // it.
    imgFarmStat->setPixmap(statusPicture(f.ConnTestState));
    lbTestResult->clear();
    filling_ = false;
}

void TfrmFarm::saveBoxes() {
    if (current_ < 0) {
        return;
    }
    Entry& e = farms_[current_];
    farm::TFarm& f = e.farm;
    const SavedAddress address = SaveAddress(edtFarmURL->text().toStdString());
    // An empty box is no address: the farm stays without one, and OK asks for it.
    const bool given = !address.text.empty();
    f.FarmName = field(edtFarmName->text(), farm::width::FarmName);
    f.Farmprotocol = field(qs(address.protocol), farm::width::Farmprotocol);
    f.FarmHost = given ? field(qs(address.host), farm::width::FarmHost) : std::string();
    f.FarmPort = given ? address.port : 0;
    f.Auth_Type = cmbAuthType->currentIndex();
    // For PIN methods the user box is hidden, and the farm's earlier UserName is kept.
    if (!AuthFieldsFor(f.Auth_Type).pinLabel) {
        f.UserName = field(edtFarmUser->text(), farm::width::UserName);
    }
    ApplyPasswordBox(f, edtFarmPassword->text().toStdString(), client_->codePage());
    f.Proxy.ProxyType = cmbProxyType->currentIndex();
    f.Proxy.ProxyServer = field(edtProxyAddress->text(), farm::width::ProxyServer);
    // A port box that is empty or not a number saves 0.
    f.Proxy.ProxyPort = numberOr(edtProxyPort->text(), 0);
    f.Proxy.ProxyUser = field(edtProxyUser->text(), farm::width::ProxyUser);
    f.Proxy.ProxyPwd = field(edtProxyPwd->text(), farm::width::ProxyPwd);
    // The caption shows the address text SaveAddress returned, which is empty when the box was
    // empty.
    e.button->setText(qs(f.FarmName) + QLatin1Char('\n') + qs(address.text));
    e.button->setToolTip(qs(address.text));
}

farm::TFarm TfrmFarm::selectedFarm() {
    // Saving first makes the returned copy match what the boxes show. An empty TFarm comes back
    // when nothing is selected.
    saveBoxes();
    return current_ >= 0 ? farms_[current_].farm : farm::TFarm{};
}

void TfrmFarm::authTypeChanged(int index) {
    const AuthFields fields = AuthFieldsFor(index);
    lbUser->setVisible(fields.userRow);
    edtFarmUser->setVisible(fields.userRow);
    lbPassword->setText(text(fields.pinLabel ? "Agent_Farm_lbPIN" : "Agent_Farm_lbPassword"));
    // Without the user row, the password row moves up into its place, from y 184 to 152. The
    // button follows one pixel higher.
    const int row = fields.userRow ? kPasswordRowTop : kUserRowTop;
    lbPassword->move(lbPassword->x(), row);
    edtFarmPassword->move(edtFarmPassword->x(), row);
    btnRePWD->move(btnRePWD->x(), row - 1);
    btnRePWD->setVisible(fields.changePassword);
    // While fillBoxes runs, the rows are laid out, but the password box and its placeholder stay
    // as fillBoxes sets them.
    if (filling_) {
        return;
    }
    // The box held the secret of the other method; it means nothing for this one.
    edtFarmPassword->clear();
    edtFarmPassword->setPlaceholderText(QString());
    // Focus moves only when the dialog is showing, not during construction.
    if (isVisible()) {
        (fields.userRow ? edtFarmUser : edtFarmPassword)->setFocus();
    }
}

void TfrmFarm::proxyTypeChanged(int index) {
    const ProxyFields fields = ProxyFieldsFor(index);
    const std::pair<QLineEdit*, bool> boxes[] = {{edtProxyAddress, fields.address},
                                                 {edtProxyPort, fields.port},
                                                 {edtProxyUser, fields.user},
                                                 {edtProxyPwd, fields.password}};
    for (const auto& [box, enabled] : boxes) {
        // Unused proxy boxes are cleared when the user changes the type. A farm being loaded shows
        // its stored values in them, disabled.
        if (!enabled && !filling_) {
            box->clear();
        }
        box->setEnabled(enabled);
    }
    if (fields.address && !filling_ && isVisible()) {
        edtProxyAddress->setFocus();
    }
}

void TfrmFarm::newClicked() {
    Entry e;
    e.key = kNewFarmKey;
    // NewFarm gets the number of farms before this one, so a third farm is made with NewFarm(2).
    e.farm = unfilled(farm::NewFarm(farms_.size()));
    farms_.push_back(std::move(e));
    // The reference is taken after push_back, which may move the vector's elements.
    Entry& added = farms_.back();
    added.button = addButton(int(farms_.size()) - 1);
    setButtonTexts(added);
    // Checking the new button unchecks the previous one, which saves its boxes first.
    selectFarm(int(farms_.size()) - 1);
}

void TfrmFarm::deleteClicked() {
    // At least one farm always remains.
    if (farms_.size() <= 1) {
        message_(this, BoxKind::Warning, text("Agent_WarningTip"), text("Agent_Farm_NoFarmError"));
        return;
    }
    if (current_ >= 0 &&
        !message_(this, BoxKind::Question, text("Agent_InfoTip"),
                  text("Agent_Farm_DeleteAsk")
                      .replace(QLatin1String("%s"), qs(farms_[current_].farm.FarmName)))) {
        return;
    }
    // Stored farms come back as stored; farms added in this dialog keep what was typed.
    std::vector<Entry> kept;
    for (size_t i = 0; i < farms_.size(); ++i) {
        // Buttons are deleted without a toggled signal, so the boxes showing the deleted farm are
        // never saved anywhere.
        delete farms_[i].button;
        farms_[i].button = nullptr;
        if (int(i) == current_) {
            continue;
        }
        Entry e;
        e.key = farms_[i].key;
        if (e.key == kNewFarmKey) {
            e.farm = farms_[i].farm;
        } else {
            store_.loadFarm(e.farm, e.key);
        }
        kept.push_back(std::move(e));
    }
    // No farm is current until selectFarm(0) fills the boxes from the first remaining farm.
    current_ = -1;
    farms_ = std::move(kept);
    for (size_t i = 0; i < farms_.size(); ++i) {
        farms_[i].button = addButton(int(i));
        setButtonTexts(farms_[i]);
    }
    selectFarm(0);
}

void TfrmFarm::testConnectClicked() {
    // testing_ allows one test at a time; the button is also disabled until the answer arrives.
    if (current_ < 0 || testing_) {
        return;
    }
    saveBoxes();
    // A farm without an address fails at once, with no network request.
    if (farms_[current_].farm.FarmHost.empty()) {
        showTestResult(false, text("Agent_Farm_NoAddress"));
        Q_EMIT connectionTested(false);
        return;
    }
    testing_ = true;
    btnTestConnect->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The tested farm's index is kept, because the selection may change while the answer is
    // awaited.
    const int index = current_;
    struct Answer {
        GatewayReply reply;
        int authType = -1;
    };
    auto* watcher = new QFutureWatcher<Answer>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, index] {
        const Answer a = watcher->result();
        watcher->deleteLater();
        QApplication::restoreOverrideCursor();
        testing_ = false;
        btnTestConnect->setEnabled(true);
        // A deletion during the test can shorten the list; an index past its end is dropped.
        if (index >= int(farms_.size())) {
            return;
        }
        const bool ok = a.reply.result == 0;
        farm::TFarm& f = farms_[index].farm;
        f.ConnTestState = ok ? 1 : 2;
        // The method the gateway reports is taken only when the list has an item for it.
        if (ok && a.authType >= 0 && a.authType < cmbAuthType->count()) {
            f.Auth_Type = a.authType;
            if (index == current_ && cmbAuthType->currentIndex() != a.authType) {
                // This runs authTypeChanged, which lays out the rows for the reported method and
                // empties the password box.
                cmbAuthType->setCurrentIndex(a.authType);
            }
        }
        if (index == current_) {
            imgFarmStat->setPixmap(statusPicture(f.ConnTestState));
            // Say what the test found, and what it did not look at.
            if (ok) {
                // The method the farm reports is in the box above.
                showTestResult(true, text("Agent_Farm_TestOK"));
            } else {
                // An empty description from the gateway falls back to the general connection error
                // text.
                showTestResult(false, a.reply.msgDesc.empty() ? text("Agent_ConnectError")
                                                              : qs(a.reply.msgDesc));
            }
        }
        Q_EMIT connectionTested(ok);
    });
    // The worker gets a copy of the farm and shares the client, so farms_ and the widgets stay on
    // the UI thread.
    watcher->setFuture(QtConcurrent::run([client = client_, f = farms_[index].farm] {
        Answer a;
        a.reply = client->getAuthType(f, a.authType);
        return a;
    }));
}

void TfrmFarm::showTestResult(bool ok, const QString& what) {
    lbTestResult->setStyleSheet(ok ? QStringLiteral("color: #1e7b34;")
                                   : QStringLiteral("color: #b3261e;"));
    lbTestResult->setText(what);
    lbTestResult->setToolTip(what);
}

void TfrmFarm::rePwdClicked() {
    if (current_ < 0) {
        return;
    }
    // Saved first, so the change works with the address and user now in the boxes.
    saveBoxes();
    ChangePassword(this, farms_[current_].farm, *client_, language_, message_);
}

void TfrmFarm::okClicked() {
    saveBoxes();
    // The first farm without a host is selected and named in the warning, and nothing is written.
    for (size_t i = 0; i < farms_.size(); ++i) {
        if (farms_[i].farm.FarmHost.empty()) {
            selectFarm(int(i));
            message_(this, BoxKind::Warning, text("Agent_WarningTip"),
                     text("Agent_Farm_NoAddress"));
            edtFarmURL->setFocus();
            return;
        }
    }
    // The stored list is emptied and then filled again with every farm in the dialog, in its
    // current order.
    bool saved = store_.resetFarmList();
    for (const Entry& e : farms_) {
        // Every farm is written even after a failure, so that one bad farm does not
        // take the others off the list.
        saved = store_.saveFarm(e.farm) && saved;
    }
    // The agent's own address, when given, takes precedence over the selected farm's as the
    // automatic one.
    const std::string address = !agentAddress_.empty() ? agentAddress_
                                : current_ >= 0        ? farm::FarmAddress(farms_[current_].farm)
                                                       : std::string();
    if (!address.empty()) {
        saved = store_.storeAutoFarm(address, false) && saved;
    }
    if (!saved) {
        // A file that could not be written or a secret the system would not protect:
        // the user's edits stay in the dialog to try again or cancel.
        message_(this, BoxKind::Error, text("Agent_ErrorTip"), text("Agent_Farm_SaveError"));
        return;
    }
    accept();
}

}  // namespace zep::agent::dialogs
