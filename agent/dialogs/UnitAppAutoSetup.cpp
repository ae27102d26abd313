/*
 * Sets up auto-login for one published application by building a form from the farm's description.
 * SetUpAutoLogin fetches the description through runAndWait and parses it into fields. It hands
 * them to load, which stores the fields, code page and scramble parameters and calls build to make
 * one widget per field. Each widget carries its field's rect text in a property, so answersText
 * can match widgets back to fields, read them through answerOf and re-encode each answer with the
 * stored code page and scramble parameters. The constructor calls build once with no fields, so
 * later loads only add the field inputs.
 */
#include "agent/dialogs/UnitAppAutoSetup.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSizeGrip>
#include <QTimeEdit>
#include "common/codepage/codepage.h"
#include "common/encoding/fields.h"
#include "common/gateway/gateway.h"
#include "common/ini/ini.h"
#include "platform/base/codec.h"
#include "ui/headerpanel.h"

namespace zep::agent::dialogs {

namespace {

// Base client size; build resets the height to this on every pass and never lets the width fall
// below it, then adds whatever height the inputs need.
constexpr QSize kClientSize(446, 294);
// The property that carries a field's FORM_RECT on its input.
constexpr const char* kTag = "formRect";
// Height of every label and input row; an input is centred on its caption using half of it.
constexpr int kRowHeight = 22;

}  // namespace

TfrmAppAutoSetup::TfrmAppAutoSetup(const lang::AgentLanguage& language, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), language_(language) {
    setObjectName(QStringLiteral("frmAppAutoSetup"));
    setFont(languageFont(language));
    resize(kClientSize);
    setWindowTitle(text("Agent_AutoSetup_Title"));

    pnlHeader = new ui::THeaderPanel(this, true);
    pnlHeader->setObjectName(QStringLiteral("NxHeaderPanel1"));
    pnlHeader->setCaption(text("Agent_AutoSetup_Title"));
    connect(pnlHeader, &ui::THeaderPanel::closeClicked, this, &QDialog::reject);

    page_ = new QFrame(pnlHeader);
    page_->setObjectName(QStringLiteral("NxTabSheet1"));
    page_->setFrameShape(QFrame::StyledPanel);

    NxLabel2 = new QLabel(page_);
    NxLabel2->setObjectName(QStringLiteral("NxLabel2"));
    NxLabel2->setText(text("ApplicationName"));
    editName = new QLineEdit(page_);
    editName->setObjectName(QStringLiteral("editName"));
    editName->setReadOnly(true);
    NxLabel3 = new QLabel(page_);
    NxLabel3->setObjectName(QStringLiteral("NxLabel3"));
    NxLabel3->setText(text("LoginNoOption"));
    QPalette red = NxLabel3->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    NxLabel3->setPalette(red);
    Image1 = new QLabel(page_);
    Image1->setObjectName(QStringLiteral("Image1"));

    btnOK = new QPushButton(pnlHeader);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setText(text("Agent_PWD_btnOK"));
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    BtnCancel = new QPushButton(pnlHeader);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    BtnCancel->setText(text("Agent_PWD_btnCancel"));
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // No caption bar, but the window can be sized from its corner.
    auto* grip = new QSizeGrip(this);
    // The name lets build find the grip again and keep it in the bottom-right corner after each
    // resize.
    grip->setObjectName(QStringLiteral("sizeGrip"));
    grip->resize(grip->sizeHint());
    // fields_ is still empty here, so this only places the header, name row, hint line and
    // buttons.
    build();
}

QString TfrmAppAutoSetup::text(const char* key) const {
    return qs(language_.getText(key));
}

QString TfrmAppAutoSetup::headerCaption() const {
    return pnlHeader->caption();
}

void TfrmAppAutoSetup::load(const QString& appName, const QPixmap& icon,
                            std::vector<AutoLoginField> fields, int codePage,
                            const encoding::ScrambleParams& scramble) {
    editName->setText(appName);
    // A null icon clears the picture; any other is fit into 32x32 keeping its aspect, so 64x48
    // becomes 32x24.
    Image1->setPixmap(icon.isNull()
                          ? QPixmap()
                          : icon.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    fields_ = std::move(fields);
    codePage_ = codePage;
    scramble_ = scramble;
    // The caption built from the fields replaces the title only when non-empty; otherwise the
    // constructor's title stays.
    const std::string caption = autoLoginCaption(fields_);
    if (!caption.empty()) {
        pnlHeader->setCaption(qs(caption));
    }
    // build deletes the inputs of any earlier load first, so load can be called again on the same
    // dialog.
    build();
    // Centring comes after build because build may have made the dialog taller.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
}

// Lays out the fixed rows and the inputs of the fields: captions right-aligned to one
// column as wide as the longest caption, inputs beside them, check boxes and radio
// buttons in the input column; the dialog grows when the inputs need more room.
void TfrmAppAutoSetup::build() {
    // Inputs and captions of the previous pass go first; captions are found by the object name
    // "caption", which only labels made below carry.
    for (QWidget* input : inputs_) {
        delete input;
    }
    inputs_.clear();
    for (QLabel* label : page_->findChildren<QLabel*>(QStringLiteral("caption"))) {
        delete label;
    }
    // The height returns to the base before the overflow check adds what this set of inputs needs;
    // a width the user dragged wider is kept.
    resize(std::max(width(), kClientSize.width()), kClientSize.height());
    pnlHeader->setGeometry(rect());
    const QRect body = pnlHeader->body();
    // The page is inset 6 pixels on three sides and ends 50 pixels above the body's bottom, where
    // the buttons are placed.
    page_->setGeometry(body.left() + 6, body.top() + 6, body.width() - 12, body.height() - 56);
    const int pageWidth = page_->width();

    const QFontMetrics metrics(font());
    NxLabel2->setGeometry(10, 12, metrics.horizontalAdvance(NxLabel2->text()) + 4, kRowHeight);
    // The name box ends 60 pixels short of the page edge, left of the icon at pageWidth - 44, and
    // is never narrower than 80.
    editName->setGeometry(NxLabel2->geometry().right() + 6, 12,
                          std::max(80, pageWidth - NxLabel2->geometry().right() - 66), kRowHeight);
    Image1->setGeometry(pageWidth - 44, 8, 32, 32);
    NxLabel3->setGeometry(10, 44, pageWidth - 20, kRowHeight);

    // The caption column is sized from the name with the most characters among fields that get a
    // caption; on a tie the first stays, since the test is strictly greater.
    int captionWidth = 0;
    QString longest;
    for (const AutoLoginField& field : fields_) {
        const QString name = qs(field.name);
        if (hasCaptionLabel(autoLoginInput(field.type)) && name.size() > longest.size()) {
            longest = name;
        }
    }
    if (!longest.isEmpty()) {
        captionWidth = metrics.horizontalAdvance(longest);
    }
    // For a longest caption 120 pixels wide, columnEnd is 185 and inputs start at 195; with no
    // captioned fields captionWidth stays 0 and the column ends at 65.
    const int columnEnd = captionWidth + 65;
    const int inputLeft = columnEnd + 10;

    // The inputs start below the icon and the hint line.
    int bottom = std::max(Image1->geometry().bottom(), NxLabel3->geometry().bottom()) + 1;
    for (const AutoLoginField& field : fields_) {
        const AutoLoginInput kind = autoLoginInput(field.type);
        const QString tag = qs(field.rectText);
        // The saved answer arrives scrambled and Base64-encoded in the farm's code page; both
        // layers are undone before it seeds the input.
        const QString answer = qs(
            codepage::decode(encoding::DecodeScrambledBase64(field.sendCom, scramble_), codePage_));
        QWidget* input = nullptr;
        // Buttons carry their own text, so they get no caption and sit in the input column; they
        // start checked only when the saved answer equals the localized InfoChecked text, which
        // answerOf writes back.
        if (kind == AutoLoginInput::CheckBox || kind == AutoLoginInput::Radio) {
            QAbstractButton* button = nullptr;
            if (kind == AutoLoginInput::CheckBox) {
                button = new QCheckBox(qs(field.name), page_);
                button->setGeometry(inputLeft, bottom + 15, pageWidth - inputLeft - 10, kRowHeight);
            } else {
                button = new QRadioButton(qs(field.name), page_);
                button->setGeometry(inputLeft, bottom + 15, width() - inputLeft, kRowHeight);
            }
            button->setChecked(answer == text("InfoChecked"));
            input = button;
        } else if (hasCaptionLabel(kind)) {
            auto* label = new QLabel(qs(field.name), page_);
            label->setObjectName(QStringLiteral("caption"));
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            const int labelWidth = metrics.horizontalAdvance(label->text()) + 2;
            label->setGeometry(columnEnd - labelWidth, bottom + 15, labelWidth, kRowHeight);
            label->show();
            switch (kind) {
                case AutoLoginInput::ComboBox: {
                    auto* box = new QComboBox(page_);
                    for (const std::string& choice : field.choices) {
                        box->addItem(qs(choice));
                    }
                    // When the saved answer is not among the choices, findText gives -1 and the
                    // box starts with nothing selected.
                    box->setCurrentIndex(box->findText(answer));
                    input = box;
                    break;
                }
                case AutoLoginInput::Date: {
                    auto* edit = new QDateEdit(page_);
                    edit->setCalendarPopup(true);
                    const QDate saved =
                        QDate::fromString(answer, QString::fromLatin1(kAutoLoginDateFormat));
                    edit->setDate(saved.isValid() ? saved : QDate::currentDate());
                    input = edit;
                    break;
                }
                case AutoLoginInput::Time: {
                    auto* edit = new QTimeEdit(page_);
                    edit->setDisplayFormat(QString::fromLatin1(kAutoLoginTimeFormat));
                    const QTime saved =
                        QTime::fromString(answer, QString::fromLatin1(kAutoLoginTimeFormat));
                    // Same rule as the date: an unparsable saved time falls back to the current
                    // time.
                    edit->setTime(saved.isValid() ? saved : QTime::currentTime());
                    input = edit;
                    break;
                }
                // Every other captioned kind is a text box; Password only hides what is typed.
                default: {
                    auto* edit = new QLineEdit(answer, page_);
                    if (kind == AutoLoginInput::Password) {
                        edit->setEchoMode(QLineEdit::Password);
                    }
                    input = edit;
                    break;
                }
            }
            // The input starts 10 pixels right of its caption, is centred on the caption's row and
            // is at least 40 pixels wide.
            const int labelRight = label->geometry().right() + 1;
            input->setGeometry(labelRight + 10, label->geometry().center().y() - kRowHeight / 2,
                               std::max(40, pageWidth - labelRight - 110), kRowHeight);
        }
        if (input == nullptr) {
            continue;
        }
        // The tag is what inputFor matches on; bottom moves down so the next field's row starts 15
        // pixels below this input.
        input->setProperty(kTag, tag);
        input->show();
        inputs_.push_back(input);
        bottom = input->geometry().bottom() + 1;
    }

    // Room for the last input with 10 pixels to spare.
    const int overflow = bottom + 10 - page_->height();
    // With the last input ending at 260 on a page 240 high, overflow is 30, so dialog and page
    // grow 30 pixels and the buttons, placed next, follow the new bottom edge.
    if (overflow > 0) {
        resize(width(), height() + overflow);
        pnlHeader->setGeometry(rect());
        page_->resize(page_->width(), page_->height() + overflow);
    }
    btnOK->setGeometry(width() - 186, height() - 38, 80, 26);
    BtnCancel->setGeometry(width() - 96, height() - 38, 80, 26);
    if (auto* grip = findChild<QSizeGrip*>(QStringLiteral("sizeGrip"))) {
        grip->move(width() - grip->width(), height() - grip->height());
        grip->raise();
    }
}

QWidget* TfrmAppAutoSetup::inputFor(const QString& formRect) const {
    // Two fields with one key both take the answer of the last input carrying it.
    QWidget* found = nullptr;
    // Scans every input; null when none carries the key, such as a field build skipped.
    for (QWidget* input : inputs_) {
        if (input->property(kTag).toString() == formRect) {
            found = input;
        }
    }
    return found;
}

QString TfrmAppAutoSetup::answerOf(const QWidget* input) const {
    // Buttons answer with the localized InfoChecked or InfoUnChecked text, dates and times with
    // the formats build parses; any other widget gives an empty answer.
    if (const auto* button = qobject_cast<const QAbstractButton*>(input)) {
        return text(button->isChecked() ? "InfoChecked" : "InfoUnChecked");
    }
    if (const auto* box = qobject_cast<const QComboBox*>(input)) {
        return box->currentText();
    }
    if (const auto* time = qobject_cast<const QTimeEdit*>(input)) {
        return time->time().toString(QString::fromLatin1(kAutoLoginTimeFormat));
    }
    if (const auto* date = qobject_cast<const QDateEdit*>(input)) {
        return date->date().toString(QString::fromLatin1(kAutoLoginDateFormat));
    }
    if (const auto* edit = qobject_cast<const QLineEdit*>(input)) {
        return edit->text();
    }
    return {};
}

std::string TfrmAppAutoSetup::answersText() const {
    // Works on a copy, so fields_ keeps the farm's answers and a second call re-encodes from the
    // current widgets.
    std::vector<AutoLoginField> answered = fields_;
    for (AutoLoginField& field : answered) {
        if (const QWidget* input = inputFor(qs(field.rectText))) {
            field.sendCom = encodeAutoLoginAnswer(stdText(answerOf(input)), codePage_, scramble_);
        }
    }
    return autoLoginAnswersText(answered);
}

int SetUpAutoLogin(QWidget* parent, const farm::TFarm& farm, TProxyClient& client,
                   const std::string& appId, const QString& appName, const QPixmap& icon,
                   const lang::AgentLanguage& language, const MessageFn& message) {
    // The same scramble parameters parse the form and encode the answers, so both directions stay
    // matched.
    const auto scramble = platform::codecParams().scramble;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // farm and appId are copied into the task and client is shared by reference; a fetch returning
    // 0 or less yields an empty description.
    const std::string description = runAndWait([&client, farm, appId] {
        std::string body;
        return client.getAutoLogin(farm, appId, body) > 0 ? body : std::string();
    });
    QApplication::restoreOverrideCursor();

    TfrmAppAutoSetup dialog(language, parent);
    dialog.load(appName, icon, parseAutoLoginForm(description, client.codePage(), scramble),
                client.codePage(), scramble);
    // Cancel or closing the header returns -1 without posting anything.
    if (dialog.exec() != QDialog::Accepted) {
        return -1;
    }
    std::string answers = dialog.answersText();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // answers is passed by reference, and the reply is read from that same string once the post
    // returns.
    const int sent = runAndWait(
        [&client, farm, appId, &answers] { return client.postAutoLogin(farm, appId, answers); });
    QApplication::restoreOverrideCursor();
    // When the post fails, nothing is parsed and a default ReplyResult is used.
    const gateway::ReplyResult result =
        sent > 0 ? gateway::readResult(ini::IniDoc(answers), client.codePage())
                 : gateway::ReplyResult{};
    auto text = [&](const char* key) { return qs(language.getText(key)); };
    // Success needs a reply that is present with result 0; anything else shows the warning.
    if (result.present && result.result == 0) {
        message(parent, BoxKind::Information, text("Agent_InfoTip"), text("Agent_AutoSetup_Saved"));
        return 0;
    }
    // The farm's message fills the %s of the failure text; without one, the connect-error text is
    // used.
    QString why = qs(result.msgDesc);
    if (why.isEmpty()) {
        why = text("Agent_ConnectError");
    }
    message(parent, BoxKind::Warning, text("Agent_WarningTip"),
            text("Agent_AutoSetup_Failed").replace(QLatin1String("%s"), why));
    // Gives the farm's nonzero result, or kNoReply when no reply was read.
    return result.present ? result.result : gateway::kNoReply;
}

}  // namespace zep::agent::dialogs
