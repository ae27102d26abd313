#pragma once
// The progress dialog of the session client (TfrmStepInfo): a small frameless window
// in the middle of the desktop that says which step of the connection is running,
// with a bar that creeps forward while the step lasts and a cancel button.
//
// The session window creates it once, owns it, sets its texts and drives the
// animation; a press on the cancel button is only reported (cancelRequested), and the
// session window turns it into its exit question. UI thread only.

#include <QString>
#include <QTimer>
#include <QWidget>

#include "client/forms/formkit.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QFrame;

namespace zep::client::forms {

class TfrmStepInfo : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kWidth = 309;
    static constexpr int kHeight = 178;
    static constexpr int kTimerInterval = 200;  // ms between animation steps
    static constexpr QRgb kLogonColor = 0xFFEEEEEE;

    // owner: the session window (the dialog stays above it); may be null.
    explicit TfrmStepInfo(const FormContext& context, QWidget* owner = nullptr);

    // The text of the running step (stTxtInfo).
    void setStepText(const QString& text);
    QString stepText() const;

    // Starts the animation: the bar stands at `from`, and every 200 ms moves on by
    // `step` until it has passed `limit` (or reached its end).
    void progress(int from, int step, int limit);
    // Moves the bar without touching the animation.
    void setPosition(int position);
    int position() const;
    bool animating() const { return Timer1.isActive(); }
    int animationStep() const { return step_; }
    int animationLimit() const { return limit_; }

    // Hides the dialog, takes on the named look and shows it again. "Logon" (any case)
    // is the quiet look while the remote shell starts: a light grey window, no icon, no
    // cancel button, a bar across the whole width. Other names give the normal look.
    void setStyle(const QString& name);
    bool logonStyle() const { return logon_; }

    // Centres the dialog on the screen's work area.
    void centre();

  Q_SIGNALS:
    // The user pressed the cancel button.
    void cancelRequested();

  public Q_SLOTS:
    void Timer1Timer();
    void btnCancelClick();

  private:
    void applyLook();

    FormContext context_;
    ColorScheme scheme_;
    ui::THeaderPanel* NxHeaderPanel1 = nullptr;
    QLabel* Image1 = nullptr;
    QFrame* Shape1 = nullptr;
    QLabel* Image2 = nullptr;
    QLabel* stTxtInfo = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QPushButton* btnCancel = nullptr;
    QTimer Timer1;
    int step_ = 0;
    int limit_ = 0;
    bool logon_ = false;
};

}  // namespace zep::client::forms
