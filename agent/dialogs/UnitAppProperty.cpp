/*
 * Shows the read-only properties of one catalogue entry in a fixed-size frameless dialog. The
 * constructor builds and places every widget once, sets the localized captions and centres the
 * dialog on the primary screen. load fills the values later from appPropertyFacts and can be
 * called again to refill them. setScheme only recolours the header panel.
 */
#include "agent/dialogs/UnitAppProperty.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

#include "agent/dialogs/dialogkit.h"
#include "agent/dialogs/viewrules.h"
#include "ui/headerpanel.h"

namespace zep::agent::dialogs {
namespace {

// The dialog is fixed at this size, so every position below is computed once in the constructor.
constexpr QSize kClientSize(417, 296);
constexpr QSize kMemoSize(289, 65);

}  // namespace

TfrmAppProperty::TfrmAppProperty(const lang::AgentLanguage& language, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), language_(language) {
    setObjectName(QStringLiteral("frmAppProperty"));
    setFont(languageFont(language));
    setFixedSize(kClientSize);
    setWindowTitle(text("Agent_AppProperty_Title"));

    pnlTitle = new ui::THeaderPanel(this, true);
    pnlTitle->setObjectName(QStringLiteral("pnlTitle"));
    pnlTitle->setGeometry(rect());
    pnlTitle->setCaption(text("Agent_AppProperty_Title"));
    connect(pnlTitle, &ui::THeaderPanel::closeClicked, this, &QDialog::reject);

    // One page; its tab is not shown, its caption names it for accessibility.
    const QRect body = pnlTitle->body();
    NxTabSheet1 = new QFrame(pnlTitle);
    NxTabSheet1->setObjectName(QStringLiteral("NxTabSheet1"));
    NxTabSheet1->setAccessibleName(text("Agent_AppProperty_NxTabSheet1"));
    // The page is inset 8 pixels on three sides and ends 48 pixels above the body's bottom,
    // leaving that strip for OK.
    NxTabSheet1->setGeometry(body.left() + 8, body.top() + 8, body.width() - 16,
                             body.height() - 56);
    static_cast<QFrame*>(NxTabSheet1)->setFrameShape(QFrame::StyledPanel);

    Image1 = new QLabel(NxTabSheet1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(16, 12, 32, 32);
    editName = new QLineEdit(NxTabSheet1);
    editName->setObjectName(QStringLiteral("editName"));
    editName->setReadOnly(true);
    // Disabled as well as read-only, so the name can be neither edited nor focused.
    editName->setEnabled(false);
    editName->setGeometry(80, 16, NxTabSheet1->width() - 96, 24);
    auto* line = new QFrame(NxTabSheet1);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setGeometry(12, 54, NxTabSheet1->width() - 24, 2);

    // Labels sit in a 70-pixel column at x 12 and values run from x 80 to 16 pixels short of the
    // page edge; each row adds 26 to y, so rows start at 66, 92 and 118 and the memo at 144.
    const int labelX = 12, labelW = 70, valueX = 80;
    const int valueW = NxTabSheet1->width() - valueX - 16;
    int y = 66;
    auto row = [&](const char* labelName, QLabel*& label, const char* valueName, QLabel*& value) {
        label = new QLabel(NxTabSheet1);
        label->setObjectName(QString::fromLatin1(labelName));
        label->setGeometry(labelX, y, labelW, 22);
        value = new QLabel(NxTabSheet1);
        value->setObjectName(QString::fromLatin1(valueName));
        value->setGeometry(valueX, y, valueW, 22);
        // Values can be selected and copied with the mouse but not edited.
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        y += 26;
    };
    row("NxLabel4", NxLabel4, "lbAppID", lbAppID);
    row("NxLabel3", NxLabel3, "lbLocation", lbLocation);
    row("NxLabel1", NxLabel1, "lbFileType", lbFileType);
    NxLabel2 = new QLabel(NxTabSheet1);
    NxLabel2->setObjectName(QStringLiteral("NxLabel2"));
    NxLabel2->setGeometry(labelX, y, labelW, 22);
    NxMemo1 = new QPlainTextEdit(NxTabSheet1);
    NxMemo1->setObjectName(QStringLiteral("NxMemo1"));
    NxMemo1->setReadOnly(true);
    NxMemo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // With no wrapping, each URL line stays on one line, and the vertical scroll bar is always
    // shown.
    NxMemo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    NxMemo1->setGeometry(valueX, y, kMemoSize.width(), kMemoSize.height());

    NxLabel1->setText(text("Agent_AppProperty_NxLabel1"));
    NxLabel2->setText(text("Agent_AppProperty_NxLabel2"));
    NxLabel3->setText(text("Agent_AppProperty_NxLabel3"));
    NxLabel4->setText(text("Agent_AppProperty_NxLabel4"));

    btnOK = new QPushButton(pnlTitle);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setText(text("Agent_AppProperty_btnOK"));
    // Placed from the fixed client size, 100 pixels from the right edge and 38 from the bottom.
    btnOK->setGeometry(width() - 100, height() - 38, 84, 26);
    btnOK->setDefault(true);
    // OK is both the default and the cancel button: Escape closes too (QDialog).
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
}

QString TfrmAppProperty::text(const std::string& key) const {
    return qs(language_.getText(key));
}

void TfrmAppProperty::setScheme(const ui::ColorScheme& scheme) {
    pnlTitle->setScheme(scheme);
}

void TfrmAppProperty::load(const gateway::TApplicationRecord& entry,
                           const std::vector<gateway::TApplicationRecord>& catalogue,
                           const QImage& icon) {
    const AppPropertyFacts facts = appPropertyFacts(entry, catalogue);
    // The icon is scaled to 32 pixels times the device pixel ratio and tagged with that ratio, so
    // at ratio 2 a 64x64 bitmap fills the 32x32 label sharply.
    const qreal dpr = devicePixelRatioF();
    QPixmap picture = QPixmap::fromImage(
        icon.scaled(QSize(32, 32) * dpr, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    picture.setDevicePixelRatio(dpr);
    Image1->setPixmap(picture);
    editName->setText(qs(facts.name));
    lbAppID->setText(qs(facts.id));
    lbLocation->setText(qs(facts.location));
    // The kind comes as a language key and is translated here rather than shown as is.
    lbFileType->setText(text(facts.typeKey));
    QStringList lines;
    for (const std::string& l : facts.urlLines) {
        lines << qs(l);
    }
    // URL lines are joined with newlines; an empty list leaves the memo empty.
    NxMemo1->setPlainText(lines.join(QLatin1Char('\n')));
}

}  // namespace zep::agent::dialogs
