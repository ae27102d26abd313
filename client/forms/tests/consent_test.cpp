// The consent question of a launch from outside the user's farms, without a display,
// with the shipped language files.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "client/forms/consent.h"
#include "client/forms/tests/qtapp.h"

namespace zep::client::forms {
namespace {

namespace fs = std::filesystem;

const lang::ClientLanguage& english() {
    // Static, because FormContext holds only a pointer and the language must outlive every form
    // built with it.
    static lang::ClientLanguage language(fs::path(ZEP_SOURCE_DIR) / "lang" / "Resource.ini", 1033);
    return language;
}

FormContext englishContext() {
    // Called before any widget is created.
    testing::application();
    FormContext c;
    c.language = &english();
    return c;
}

// A server name built to look like markup and like a second line of the list.
const ConsentRequest kHostile{QStringLiteral("<b>farm</b><img src=x>:3389"),
                              {QStringLiteral("Your shared folders and drives (read and write)"),
                               QStringLiteral("The clipboard")}};

// Every label must be plain text, so the markup-like server name appears literally instead of
// being rendered, and its raw text must still be in the question.
TEST(LaunchConsent, NamesTheServerAndEveryDeviceAsPlainText) {
    const FormContext context = englishContext();
    TfrmConsent form(context, kHostile);
    for (QLabel* label : form.findChildren<QLabel*>()) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    }
    EXPECT_TRUE(form.lblText()->text().contains(QStringLiteral("<b>farm</b><img src=x>:3389")));
    EXPECT_TRUE(form.lblDevices()->text().contains(QStringLiteral("The clipboard")));
    EXPECT_TRUE(form.lblDevices()->text().contains(QStringLiteral("shared folders")));
    EXPECT_FALSE(form.windowTitle().isEmpty());
    EXPECT_FALSE(form.btnAllow()->text().isEmpty());
    form.show();
    testing::saveShot(form, "consent_en");
}

TEST(LaunchConsent, OnlyTheAllowButtonGrants) {
    const FormContext context = englishContext();
    struct Case {
        const char* name;
        std::function<void(TfrmConsent&)> act;
        bool granted;
    };
    // Enter, Escape, closing the window and No must all leave the dialog not accepted; only a
    // click on Allow accepts it.
    const Case cases[] = {
        {"Enter", [](TfrmConsent& f) { QTest::keyClick(&f, Qt::Key_Return); }, false},
        {"Escape", [](TfrmConsent& f) { QTest::keyClick(&f, Qt::Key_Escape); }, false},
        {"close", [](TfrmConsent& f) { f.close(); }, false},
        {"No", [](TfrmConsent& f) { f.btnDeny()->click(); }, false},
        {"Allow", [](TfrmConsent& f) { f.btnAllow()->click(); }, true},
    };
    for (const Case& c : cases) {
        TfrmConsent form(context, kHostile);
        // The action is queued with a zero-delay timer so it runs inside exec()'s event loop,
        // against a dialog that is already running; the timer belongs to the form and goes with
        // it.
        QTimer::singleShot(0, &form, [&] { c.act(form); });
        EXPECT_EQ(form.exec() == QDialog::Accepted, c.granted) << c.name;
    }
}

}  // namespace
}  // namespace zep::client::forms
