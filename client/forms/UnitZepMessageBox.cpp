/*
 * Implements the session message box and its modal entry points. The constructor builds the
 * header, icon, text label, two links, the OK button, a hidden detail memo and an outline, then
 * fills them through setMessage with empty values. setMessage lays everything out from the
 * measured text height: any height beyond the 80-pixel text area pushes the button row, the links,
 * the memo and the window's bottom down by the same amount. The details link toggles
 * detailsShown_, showing or hiding the memo and growing or shrinking the window by kMemoHeight.
 * ShowZepMessageBox and askQuestion call a presenter set through the setters when one exists, and
 * otherwise run a real modal box.
 */
#include "client/forms/UnitZepMessageBox.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <QUrl>
#include <algorithm>

namespace zep::client::forms {
namespace {

// 324 - 152 = 172 is the window height without the memo when the text needs no more than the
// standard 80 pixels.
constexpr int kCollapsedHeight = TfrmZepMessageBox::kHeight - TfrmZepMessageBox::kMemoHeight;
constexpr QRect kIcon(24, 46, 32, 32);
constexpr int kTextLeft = 66;
constexpr int kTextTop = 44;
constexpr int kTextHeight = 80;  // room for the text before the form has to grow
// The button row starts at 44 + 80 + 10 = 134 for a text of standard height.
constexpr int kButtonRowTop = kTextTop + kTextHeight + 10;

MessageBoxPresenter& boxPresenter() {
    // As a function-local static, the presenter is built on first use and starts empty, so the
    // check in ShowZepMessageBox fails until a presenter is set.
    static MessageBoxPresenter presenter;
    return presenter;
}

QuestionPresenter& questionPresenter() {
    static QuestionPresenter presenter;
    return presenter;
}

// The online-help page from the settings when it is a web address; none otherwise (an
// empty or other setting must not make the link open a file or run a handler).
QUrl supportPage(const QString& setting) {
    // StrictMode rejects malformed input instead of correcting it.
    const QUrl url(setting, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // A file: or custom-scheme setting fails the scheme test and a bare word has no host; each of
    // these, like an empty setting, yields an empty QUrl, which callers treat as having no page.
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        return QUrl();
    }
    return url;
}

QString linkMarkup(const QString& text) {
    // The text is HTML-escaped, so characters such as "<" or "&" in a translation appear
    // literally. The href is only "#" because the click handlers ignore the link target.
    return QStringLiteral("<a href=\"#\" style=\"color:#1A5FB4;\">%1</a>")
        .arg(text.toHtmlEscaped());
}

MessageIcon iconOf(int index) {
    // Any index other than 0 to 2, including a negative one, means no icon.
    switch (index) {
        case 0:
            return MessageIcon::Information;
        case 1:
            return MessageIcon::Warning;
        case 2:
            return MessageIcon::Error;
        default:
            return MessageIcon::None;
    }
}

class Outline : public QWidget {
  public:
    // The outline is transparent to the mouse so it does not block clicks on the controls it
    // covers.
    Outline(QWidget* parent, QColor color) : QWidget(parent), color_(color) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(color_);
        // Shrinking by one pixel keeps the right and bottom strokes of the 1-pixel pen inside the
        // widget.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }

  private:
    QColor color_;
};

}  // namespace

QString detailText(const QString& text, const MessageDetails& details) {
    QStringList lines{text, QString()};
    if (details.launch) {
        lines << QStringLiteral("[Application]")
              << QStringLiteral("AppID=") + qs(details.launch->appId)
              << QStringLiteral("AppName=") + qs(details.launch->appName)
              << QStringLiteral("[Server]")
              << QStringLiteral("IP=") + qs(details.launch->serverAddress);
    }
    lines << QStringLiteral("[Client]");
    if (details.launch) {
        // The farm user comes from the launch record, but it is listed under [Client].
        lines << QStringLiteral("User=") + qs(details.launch->farmUser);
    }
    QStringList addresses;
    // With no addresses the line reads just "IP=".
    for (const std::string& address : details.ipv4) {
        addresses << qs(address);
    }
    lines << QStringLiteral("Computer=") + qs(details.computer)
          << QStringLiteral("IP=") + addresses.join(QLatin1Char(','))
          << QStringLiteral("FP=") + qs(details.fingerprint);
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

TfrmZepMessageBox::TfrmZepMessageBox(const FormContext& context, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::FramelessWindowHint), context_(context) {
    setObjectName(QStringLiteral("frmZepMessageBox"));
    setFont(context_.font());
    const ColorScheme scheme = colorScheme(context_.colorScheme);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, scheme.body);
    setPalette(palette);
    setAutoFillBackground(true);

    // The true argument gives the header a close button, which is wired below to reject.
    NxHeaderPanel1 = newHeaderPanel(this, true);
    NxHeaderPanel1->setObjectName(QStringLiteral("NxHeaderPanel1"));
    NxHeaderPanel1->setGeometry(0, 0, kWidth, kHeaderHeight);
    NxHeaderPanel1->setScheme(scheme);
    connect(NxHeaderPanel1, &ui::THeaderPanel::closeClicked, this,
            &TfrmZepMessageBox::btnCloseClick);

    gphMsg = new QLabel(this);
    gphMsg->setObjectName(QStringLiteral("gphMsg"));
    gphMsg->setGeometry(kIcon);

    lblText = new QLabel(this);
    lblText->setObjectName(QStringLiteral("lblText"));
    lblText->setWordWrap(true);
    lblText->setTextFormat(Qt::PlainText);
    lblText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblText->setTextInteractionFlags(Qt::TextSelectableByMouse);

    lnkShowDetailed = new QLabel(this);
    lnkShowDetailed->setObjectName(QStringLiteral("lnkShowDetailed"));
    lnkShowDetailed->setTextFormat(Qt::RichText);
    connect(lnkShowDetailed, &QLabel::linkActivated, this,
            &TfrmZepMessageBox::lnkShowDetailedClick);

    lnkAskCorvane = new QLabel(this);
    lnkAskCorvane->setObjectName(QStringLiteral("lnkAskCorvane"));
    lnkAskCorvane->setTextFormat(Qt::RichText);
    lnkAskCorvane->setText(linkMarkup(context_.text("ZepMsg_OnlineHelp")));
    // Without a support page set up there is nowhere to send the user: no link.
    lnkAskCorvane->setVisible(!supportPage(context_.supportUrl).isEmpty());
    connect(lnkAskCorvane, &QLabel::linkActivated, this, &TfrmZepMessageBox::lnkAskCorvaneClick);

    btnOK = new QPushButton(this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setText(context_.text("ZepMsg_Ok"));
    // As the default button, OK is triggered by Enter.
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);

    mmoDetail = new QPlainTextEdit(this);
    mmoDetail->setObjectName(QStringLiteral("mmoDetail"));
    mmoDetail->setReadOnly(true);
    mmoDetail->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    mmoDetail->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The memo stays hidden until the details link is clicked.
    mmoDetail->hide();

    // No geometry is set here; setMessage finds the outline by its object name and sizes it, so
    // that name must not change.
    auto* outline = new Outline(this, scheme.frame);
    outline->setObjectName(QStringLiteral("outline"));
    // The outline is raised so it draws over the edges of the controls created before it.
    outline->raise();

    // The link text is set before the first setMessage call because setMessage reads the link's
    // size hint to place it.
    updateDetailLink();
    // The initial empty fill gives the header the default caption and puts only the client section
    // in the memo.
    setMessage(QString(), QString(), MessageDetails{}, kIconInformation);
}

void TfrmZepMessageBox::setMessage(const QString& text, const QString& caption,
                                   const MessageDetails& details, int icon) {
    const QString shown = caption.isEmpty() ? QStringLiteral("Zep Client") : caption;
    NxHeaderPanel1->setCaption(shown);
    setWindowTitle(shown);
    lblText->setText(text);
    const bool withIcon = iconOf(icon) != MessageIcon::None;
    gphMsg->setVisible(withIcon);
    if (withIcon) {
        gphMsg->setPixmap(
            QPixmap::fromImage(messageIcon(iconOf(icon), kIcon.width(), devicePixelRatioF())));
    }
    // Without an icon the text starts at the icon's left edge, 24, and uses the 400-pixel width.
    const int left = withIcon ? kTextLeft : kIcon.left();
    const int width = withIcon ? kTextWidth : kTextWidthNoIcon;
    // A long message makes the box taller rather than being cut off.
    const int textHeight = std::max(kTextHeight, lblText->heightForWidth(width));
    // Example: if the wrapped text needs 120 pixels, the extra 40 moves the button row to 174 and
    // the collapsed height to 212.
    lblText->setGeometry(left, kTextTop, width, textHeight);
    mmoDetail->setPlainText(detailText(text, details));

    const int rowTop = kButtonRowTop + (textHeight - kTextHeight);
    btnOK->setGeometry(kWidth - 24 - 84, rowTop, 84, 26);
    const int linkHeight = lnkShowDetailed->sizeHint().height();
    // The link is centred vertically in the 26-pixel height of the OK button.
    const int linkTop = rowTop + (26 - linkHeight) / 2;
    lnkShowDetailed->setGeometry(kIcon.left(), linkTop, 150, linkHeight);
    lnkAskCorvane->setGeometry(kIcon.left() + 156, linkTop, 140, linkHeight);
    const int collapsed = kCollapsedHeight + (textHeight - kTextHeight);
    mmoDetail->setGeometry(8, collapsed, kWidth - 16, kMemoHeight - 8);
    // The current detailsShown_ is kept, so a box whose memo is open stays expanded when a new
    // message is set.
    setFixedSize(kWidth, collapsed + (detailsShown_ ? kMemoHeight : 0));
    if (auto* outline = findChild<QWidget*>(QStringLiteral("outline"))) {
        // The outline always spans the expanded height, memo included.
        outline->setGeometry(0, 0, kWidth, collapsed + kMemoHeight);
    }
}

QString TfrmZepMessageBox::caption() const {
    return NxHeaderPanel1->caption();
}

void TfrmZepMessageBox::btnCloseClick() {
    reject();
}

void TfrmZepMessageBox::lnkShowDetailedClick() {
    detailsShown_ = !detailsShown_;
    mmoDetail->setVisible(detailsShown_);
    // The window grows or shrinks from its current height instead of being recalculated, so this
    // depends on setMessage having set a height that matches detailsShown_.
    setFixedSize(kWidth, height() + (detailsShown_ ? kMemoHeight : -kMemoHeight));
    updateDetailLink();
}

void TfrmZepMessageBox::lnkAskCorvaneClick() {
    // The setting is checked again at click time, so only an http or https page with a host is
    // ever opened.
    const QUrl page = supportPage(context_.supportUrl);
    if (!page.isEmpty()) {
        QDesktopServices::openUrl(page);
    }
}

void TfrmZepMessageBox::updateDetailLink() {
    const QString text = context_.text("ZepMsg_ShowDetail");
    lnkShowDetailed->setText(
        linkMarkup(detailsShown_ ? QStringLiteral("<<<") + text : text + QStringLiteral(">>>")));
}

int ShowZepMessageBox(const FormContext& context, const QString& text, const QString& caption,
                      const MessageDetails& details, int icon) {
    if (boxPresenter()) {
        // A presenter replaces the whole box, and its return value is passed straight back to the
        // caller.
        return boxPresenter()(text, caption, details, icon);
    }
    TfrmZepMessageBox box(context);
    box.setMessage(text, caption, details, icon);
    // The box has no parent, so application modality is what blocks every other window while it is
    // open.
    box.setWindowModality(Qt::ApplicationModal);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // The box is centred on the primary screen's work area, not on the window that raised it.
        box.move(screen->availableGeometry().center() - box.rect().center());
    }
    // accept from OK returns QDialog::Accepted (1); the header's close button or Escape reject and
    // return QDialog::Rejected (0).
    return box.exec();
}

bool askQuestion(const QString& caption, const QString& text, QWidget* parent) {
    if (questionPresenter()) {
        return questionPresenter()(caption, text);
    }
    QMessageBox box(QMessageBox::Information, caption, text, QMessageBox::Yes | QMessageBox::No,
                    parent);
    // Plain-text format keeps the question text from being interpreted as rich text.
    box.setTextFormat(Qt::PlainText);
    // Yes is the default button, so Enter answers yes.
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

bool askQuestion(const FormContext& context, std::string_view textKey, QWidget* parent) {
    // Both strings come from the language lookup, which gives empty strings when the context has
    // no language.
    return askQuestion(context.text("sInfoCaption"), context.text(textKey), parent);
}

void setMessageBoxPresenter(MessageBoxPresenter presenter) {
    // Setting an empty function makes the presenter test fail again, which restores the real box.
    boxPresenter() = std::move(presenter);
}

void setQuestionPresenter(QuestionPresenter presenter) {
    questionPresenter() = std::move(presenter);
}

}  // namespace zep::client::forms
