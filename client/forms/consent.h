#pragma once
// The question before a launch that did not come from the user's farms (a downloaded
// ".zep", a "zep://" link to an unknown gateway) uses this computer's devices: it names
// the server and lists every device the launch asks for. Everything shown comes from
// outside and is shown as plain text. The default answer is No, so Enter or Escape
// never grants anything; without consent the session opens with no device.
//
// UI thread only.

#include <QDialog>
#include <QString>
#include <QStringList>

#include "client/forms/formkit.h"

class QLabel;
class QPushButton;

namespace zep::client::forms {

struct ConsentRequest {
    QString server;       // host:port of the RDP server, as the profile gives it
    QStringList devices;  // one line per requested device, already in the user's language
};

class TfrmConsent : public QDialog {
    Q_OBJECT
  public:
    TfrmConsent(const FormContext& context, const ConsentRequest& request,
                QWidget* parent = nullptr);

    QLabel* lblText() const { return lblText_; }
    QLabel* lblDevices() const { return lblDevices_; }
    QPushButton* btnAllow() const { return btnAllow_; }
    QPushButton* btnDeny() const { return btnDeny_; }

  private:
    QLabel* lblText_ = nullptr;
    QLabel* lblDevices_ = nullptr;
    QLabel* lblQuestion_ = nullptr;
    QPushButton* btnAllow_ = nullptr;
    QPushButton* btnDeny_ = nullptr;
};

// Modal; true only when the user chose to allow the devices.
bool askLaunchConsent(const FormContext& context, const ConsentRequest& request, QWidget* parent);

}  // namespace zep::client::forms
