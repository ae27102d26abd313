/*
 * Builds the launch consent dialog as a vertical layout: the formatted text naming the server, a
 * bulleted list of devices, the question, and the Allow and Deny buttons aligned to the right. All
 * three labels are created through plainLabel, so strings from outside are always shown as plain
 * text. Deny is the default and focused button while Allow has auto-default turned off, so Enter
 * rejects. askLaunchConsent runs the dialog modally and reports true only when it ends as
 * Accepted.
 */
#include "client/forms/consent.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/session/usertext.h"

namespace zep::client::forms {

namespace {

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    // The server name and the texts around it must never be read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setText(text);
    return label;
}

}  // namespace

TfrmConsent::TfrmConsent(const FormContext& context, const ConsentRequest& request, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("frmConsent"));
    setWindowTitle(context.text("LaunchConsentCaption"));
    setFont(context.font());
    setModal(true);

    // The translated pattern goes through formatText with the server as its only argument.
    const std::string pattern = context.text("LaunchConsentText").toStdString();
    lblText_ = plainLabel(
        QString::fromStdString(session::formatText(pattern, {request.server.toStdString()})), this);
    lblText_->setObjectName(QStringLiteral("lblText"));

    QStringList lines;
    for (const QString& device : request.devices) {
        // Each device gets a bullet on its own line; an empty list leaves the label empty.
        lines << QStringLiteral("\u2022 ") + device;
    }
    lblDevices_ = plainLabel(lines.join(QLatin1Char('\n')), this);
    lblDevices_->setObjectName(QStringLiteral("lblDevices"));
    // The left margin of 16 indents the list below the text.
    lblDevices_->setContentsMargins(16, 4, 0, 4);

    lblQuestion_ = plainLabel(context.text("LaunchConsentQuestion"), this);

    btnAllow_ = new QPushButton(context.text("LaunchConsentAllow"), this);
    btnAllow_->setObjectName(QStringLiteral("btnAllow"));
    // With auto-default off, giving Allow the focus does not make it the button that Enter
    // triggers.
    btnAllow_->setAutoDefault(false);
    btnDeny_ = new QPushButton(context.text("LaunchConsentDeny"), this);
    btnDeny_->setObjectName(QStringLiteral("btnDeny"));
    btnDeny_->setDefault(true);
    btnDeny_->setFocus();
    connect(btnAllow_, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnDeny_, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnAllow_);
    buttons->addWidget(btnDeny_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblText_);
    layout->addWidget(lblDevices_);
    layout->addWidget(lblQuestion_);
    layout->addLayout(buttons);
    setMinimumWidth(420);
}

bool askLaunchConsent(const FormContext& context, const ConsentRequest& request, QWidget* parent) {
    TfrmConsent form(context, request, parent);
    // Escape or closing the window rejects the dialog, which gives false just as Deny does.
    return form.exec() == QDialog::Accepted;
}

}  // namespace zep::client::forms
