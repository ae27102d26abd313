/*
 * Builds the connection-step progress window: a fixed-size frameless window whose header, banner,
 * separator, icon, wrapped step text, progress bar and cancel button all sit at fixed logical
 * coordinates. progress() arms a QTimer, and each Timer1Timer tick moves the bar on by step_ until
 * it passes limit_ or reaches the bar's maximum; setPosition clamps every move into the bar's
 * 0..100 range. setStyle switches between the normal and the logon look through applyLook, which
 * recolours the window and lays the bar out again. A cancel press is only passed on as the
 * cancelRequested signal.
 */
#include "client/forms/SetpInfo.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

namespace zep::client::forms {
namespace {

// Layout in logical pixels, below the header.
constexpr QRect kBanner(1, kHeaderHeight, TfrmStepInfo::kWidth - 2, 58);
// The banner is 58 pixels high and starts at kHeaderHeight, so this value is its bottom edge and
// the 5-pixel separator sits directly under it.
constexpr int kSeparatorTop = kHeaderHeight + 58;
constexpr QRect kIcon(14, 98, 32, 32);
constexpr QRect kText(54, 94, 241, 40);
constexpr int kBarLeft = 14;
// The bar runs from 14 to 210, which leaves room for the cancel button at 220; the logon look
// widens it to kWidth - 28 = 281.
constexpr QRect kBar(kBarLeft, 144, 196, 16);
constexpr QRect kCancel(220, 140, 75, 24);

QPixmap pixmapOf(const QImage& image) {
    return QPixmap::fromImage(image);
}

// Draws the window's outline over its children's edges.
class Outline : public QWidget {
  public:
    Outline(QWidget* parent, QColor color) : QWidget(parent), color_(color) {
        // The outline covers the whole window, so without this it would swallow every click meant
        // for the widgets beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setColor(QColor color) {
        color_ = color;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(color_);
        // The rectangle is shrunk by one pixel because a 1-pixel pen drawn on rect() would put the
        // right and bottom edges just outside the widget, where they would not show.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }

  private:
    QColor color_;
};

}  // namespace

TfrmStepInfo::TfrmStepInfo(const FormContext& context, QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::FramelessWindowHint),
      context_(context),
      scheme_(colorScheme(context.colorScheme)) {
    setObjectName(QStringLiteral("frmStepInfo"));
    setFixedSize(kWidth, kHeight);
    setFont(context_.font());
    setAutoFillBackground(true);

    NxHeaderPanel1 = newHeaderPanel(this, false);
    NxHeaderPanel1->setObjectName(QStringLiteral("NxHeaderPanel1"));
    NxHeaderPanel1->setGeometry(0, 0, kWidth, kHeaderHeight);
    NxHeaderPanel1->setScheme(scheme_);
    NxHeaderPanel1->setCaption(context_.text("StepCaption"));

    // The language's picture when it has one, else our own drawing of the same size.
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(kBanner);
    // The drawn banner and icon are rendered at this ratio so they stay sharp on high-density
    // screens.
    const qreal ratio = devicePixelRatioF();
    QImage picture;
    if (const QString file = context_.image("Img1"); !file.isEmpty()) {
        picture.load(file);
    }
    // The picture stays null when no file is configured and also when loading fails, so both cases
    // fall back to the drawn banner.
    if (picture.isNull()) {
        picture = connectBanner(kBanner.size(), scheme_, ratio);
    } else {
        // Only a loaded picture is stretched to fit the label; the drawn banner is already made at
        // the label's size.
        Image1->setScaledContents(true);
    }
    Image1->setPixmap(pixmapOf(picture));

    Shape1 = new QFrame(this);
    Shape1->setObjectName(QStringLiteral("Shape1"));
    Shape1->setGeometry(1, kSeparatorTop, kWidth - 2, 5);

    Image2 = new QLabel(this);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setGeometry(kIcon);
    Image2->setPixmap(pixmapOf(connectIcon(kIcon.width(), ratio)));

    stTxtInfo = new QLabel(this);
    stTxtInfo->setObjectName(QStringLiteral("stTxtInfo"));
    stTxtInfo->setGeometry(kText);
    stTxtInfo->setWordWrap(true);
    stTxtInfo->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    stTxtInfo->setTextFormat(Qt::PlainText);

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(kBar);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);

    btnCancel = new QPushButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(kCancel);
    btnCancel->setText(context_.text("CancelCap"));
    connect(btnCancel, &QPushButton::clicked, this, &TfrmStepInfo::btnCancelClick);

    // The outline is created after all other children and raised, so it paints over their edges.
    auto* outline = new Outline(this, scheme_.frame);
    outline->setGeometry(rect());
    outline->raise();

    // The timer is only configured here; it first runs when progress() is called.
    Timer1.setInterval(kTimerInterval);
    connect(&Timer1, &QTimer::timeout, this, &TfrmStepInfo::Timer1Timer);

    // applyLook touches Shape1, ProgressBar1, Image2 and btnCancel, so it must come after all of
    // them are created.
    applyLook();
    centre();
}

void TfrmStepInfo::setStepText(const QString& text) {
    stTxtInfo->setText(text);
}

QString TfrmStepInfo::stepText() const {
    return stTxtInfo->text();
}

void TfrmStepInfo::progress(int from, int step, int limit) {
    // The timer is stopped first so that no tick of the old animation can run between the new
    // position and the new step and limit.
    Timer1.stop();
    setPosition(from);
    step_ = step;
    limit_ = limit;
    Timer1.start();
    // repaint paints at once instead of queueing an update, so the new start position shows
    // immediately.
    repaint();
}

void TfrmStepInfo::setPosition(int position) {
    // A bar ignores values outside its range; the animation may ask for them.
    ProgressBar1->setValue(std::clamp(position, ProgressBar1->minimum(), ProgressBar1->maximum()));
}

int TfrmStepInfo::position() const {
    return ProgressBar1->value();
}

void TfrmStepInfo::Timer1Timer() {
    // Example: progress(10, 5, 30) moves the bar through 15, 20, 25, 30 and 35; at 35 the value
    // exceeds the limit and the timer stops, so the bar ends one step past the limit. A limit
    // above 100 is instead stopped by the maximum test.
    const int at = ProgressBar1->value();
    // Past the limit the step is over; at the bar's end, or with no step forward,
    // nothing could move any more.
    if (at > limit_ || at >= ProgressBar1->maximum() || step_ <= 0) {
        Timer1.stop();
        return;
    }
    setPosition(at + step_);
}

void TfrmStepInfo::btnCancelClick() {
    Q_EMIT cancelRequested();
}

void TfrmStepInfo::setStyle(const QString& name) {
    // The window is shown again at the end even if it was hidden before the call.
    hide();
    // The name is upper-cased before the comparison, so "logon" in any case selects the logon
    // look; any other name, including an empty one, selects the normal look.
    logon_ = name.toUpper() == QStringLiteral("LOGON");
    applyLook();
    show();
}

void TfrmStepInfo::applyLook() {
    QPalette palette = this->palette();
    // The logon look replaces only the window colour; the separator and the bar keep the scheme's
    // accent.
    palette.setColor(QPalette::Window, logon_ ? QColor::fromRgb(kLogonColor) : scheme_.body);
    setPalette(palette);
    Shape1->setStyleSheet(
        QStringLiteral("background-color: %1; border: none;").arg(scheme_.accent.name()));
    ProgressBar1->setStyleSheet(
        QStringLiteral("QProgressBar { border: 1px solid #9AA3AD; border-radius: 2px;"
                       " background: white; }"
                       "QProgressBar::chunk { background-color: %1; }")
            .arg(scheme_.accent.name()));
    Image2->setVisible(!logon_);
    btnCancel->setVisible(!logon_);
    // The geometry always starts again from kBar, so switching back to the normal look restores
    // the short bar.
    QRect bar = kBar;
    if (logon_) {
        bar.setWidth(kWidth - 2 * kBarLeft);
    }
    ProgressBar1->setGeometry(bar);
}

void TfrmStepInfo::centre() {
    // If the widget has no screen yet, the primary screen is used; if there is no screen at all,
    // the window stays where it is.
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        return;
    }
    const QRect area = screen->availableGeometry();
    // The constant size is used because setFixedSize pins the window to exactly these dimensions.
    move(area.center() - QPoint(kWidth / 2, kHeight / 2));
}

}  // namespace zep::client::forms
