// The program's questions as dialogs: the prompt's field takes the typed text
// and Return accepts it, Escape cancels, and the texts are never markup.
#include "Vitrine/Widgets/DialogAlerts.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

namespace quorvane {
namespace {

// Runs `answer` on the modal dialog once it is up.
void whenShown(const std::function<void(QWidget&)>& answer) {
    // The dialog call blocks its caller, so the answer is scheduled beforehand and runs inside the
    // dialog's event loop. If no dialog is up yet it tries again after 10 ms. The lambda keeps its
    // own copy of the answer, as the caller's may be gone by then.
    QTimer::singleShot(10, [answer] {
        if (QWidget* dialog = QApplication::activeModalWidget()) answer(*dialog);
        else whenShown(answer);
    });
}

TEST(DialogAlerts, ThePromptReturnsTheTypedTextOnReturnAndNothingOnEscape) {
    DialogAlerts alerts;
    // The tags in the text are there on purpose: read as markup they would vanish and turn the
    // name bold.
    const Alerts::TextPrompt question{.text = "Add tags to <b>poster</b>.png",
                                      .informative = "Separate tags with commas.",
                                      .placeholder = "client",
                                      .initial = "",
                                      .accept = "Add"};
    QString shownText;
    whenShown([&](QWidget& dialog) {
        auto* field = dialog.findChild<QLineEdit*>();
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->size(), QSize(280, 24));
        for (auto* label : dialog.findChildren<QLabel*>())
            if (label->text().startsWith("Add tags")) {
                // Checks the format as well as the text, since text() returns the tags even from a
                // label that renders them.
                EXPECT_EQ(label->textFormat(), Qt::PlainText);
                shownText = label->text();
            }
        QTest::keyClicks(field, "print, final");
        QTest::keyClick(field, Qt::Key_Return);
    });
    // The prompt returns only after the dialog has closed, so shownText is filled by the next
    // line.
    EXPECT_EQ(alerts.prompt(question), std::optional<std::string>("print, final"));
    EXPECT_EQ(shownText, "Add tags to <b>poster</b>.png");

    whenShown([](QWidget& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); });
    // Cancelling gives no value at all, which callers can tell from an accepted empty text.
    EXPECT_EQ(alerts.prompt(question), std::nullopt);
}

TEST(DialogAlerts, AConfirmationIsTrueOnlyForItsDefaultButton) {
    DialogAlerts alerts;
    const Alerts::Confirm question{.text = "Never index this folder?", .informative = "", .accept = "Never Index"};
    // Return is sent to the box and not to a button, so it reaches whichever button is the
    // default.
    whenShown([](QWidget& box) { QTest::keyClick(&box, Qt::Key_Return); });
    EXPECT_TRUE(alerts.confirm(question));
    whenShown([](QWidget& box) { QTest::keyClick(&box, Qt::Key_Escape); });
    EXPECT_FALSE(alerts.confirm(question));
}

} // namespace
} // namespace quorvane
