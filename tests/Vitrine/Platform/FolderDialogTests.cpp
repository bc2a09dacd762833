// The folder chooser: the toolkit's own dialog, folders only, several at once.
#include "Vitrine/Platform/FolderDialog.h"
#include "Platform/Paths.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListView>
#include <QPushButton>

#include <algorithm>

#include <gtest/gtest.h>

namespace quorvane {
namespace {

TEST(FolderDialog, ChoosesSeveralFoldersAtOnceWithThePromptAndMessage) {
    testing_support::TempDir root;
    const std::string a = root.dir("Alpha"), b = root.dir("Beta");
    // A plain file beside the two folders, which the list must leave out.
    root.file("notes.txt");
    const auto dialog =
        FolderDialog::make("Add Source", "Choose folders <b>now</b>.", nullptr, QString::fromStdString(root.path()));
    EXPECT_EQ(dialog->directory().absolutePath().toStdString(), root.path());
    // The checks below reach into the dialog's child widgets, which exist only in Qt's own dialog.
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), "Add Source");
    const auto* message = dialog->findChild<QLabel*>("message");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), "Choose folders <b>now</b>.");
    // As plain text the tags in the message are shown as written, not turned into bold type.
    EXPECT_EQ(message->textFormat(), Qt::PlainText);

    dialog->show();
    auto* list = dialog->findChild<QListView*>("listView");
    ASSERT_NE(list, nullptr);
    // Qt's Directory mode is meant for one folder, so choosing several depends on the list's
    // selection mode being widened.
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::ExtendedSelection);
    // The file model reads the folder in the background, so the rows turn up only after some
    // events have run.
    ASSERT_TRUE(testing_support::eventually([&] {
        QCoreApplication::processEvents();
        return list->model()->rowCount(list->rootIndex()) == 2; // folders only
    }));
    list->selectAll();
    // Found by its text, which also shows that the prompt has reached the real button.
    QPushButton* confirm = nullptr;
    for (auto* button : dialog->findChildren<QPushButton*>())
        if (button->text() == "Add Source") confirm = button;
    ASSERT_NE(confirm, nullptr);
    confirm->click();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    std::vector<std::string> chosen = FolderDialog::chosen(*dialog);
    // The order of the chosen folders is not part of what is checked.
    std::ranges::sort(chosen);
    EXPECT_EQ(chosen, (std::vector<std::string>{a, b}));
}

// Before any choice has been made, the picker starts from the home folder.
TEST(FolderDialog, OpensInTheHomeFolderFirst) {
    FolderDialog picker;
    EXPECT_EQ(picker.start().toStdString(), platform::paths::home());
}

} // namespace
} // namespace quorvane
