/*
 * Shows a modal folder chooser built from Qt's file dialog and adapted through its inner widgets.
 * chooseFolders picks the parent window and the starting folder, lets make build the dialog, and
 * reads the result with chosen. The folder it was accepted in is kept in last_ for the next call.
 */
#include "Vitrine/Platform/FolderDialog.h"

#include "Platform/Paths.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QGridLayout>
#include <QLabel>

namespace quorvane {

std::unique_ptr<QFileDialog> FolderDialog::make(const QString& prompt, const QString& message, QWidget* parent,
                                                const QString& start) {
    auto dialog = std::make_unique<QFileDialog>(parent);
    dialog->setDirectory(start);
    // Must come before the lookups below: a native dialog would not offer these views and this
    // layout to change.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setLabelText(QFileDialog::Accept, prompt);
    // Several at once: both of the dialog's views select like a file list.
    for (auto* view : dialog->findChildren<QAbstractItemView*>())
        if (view->objectName() == "listView" || view->objectName() == "treeView")
            view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The message gets a new last row across all columns; with any other kind of layout it is left
    // out.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout())) {
        auto* text = new QLabel(message, dialog.get());
        text->setObjectName("message");
        // Markup in the message shows as typed.
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        grid->addWidget(text, grid->rowCount(), 0, 1, grid->columnCount());
    }
    return dialog;
}

std::vector<std::string> FolderDialog::chosen(const QFileDialog& dialog) {
    std::vector<std::string> folders;
    for (const QString& file : dialog.selectedFiles()) folders.push_back(file.toStdString());
    return folders;
}

QString FolderDialog::start() const {
    return last_.isEmpty() ? QString::fromStdString(platform::paths::home()) : last_;
}

std::optional<std::vector<std::string>> FolderDialog::chooseFolders(const std::string& prompt,
                                                                    const std::string& message) {
    // Over the window that asked: the settings' "Add Folder…" stays over the settings.
    QWidget* over = QApplication::activeWindow() ? QApplication::activeWindow() : parent_.data();
    const auto dialog = make(QString::fromStdString(prompt), QString::fromStdString(message), over, start());
    // Cancelling gives nullopt, not an empty list, and leaves last_ as it was.
    if (dialog->exec() != QDialog::Accepted) return std::nullopt;
    std::vector<std::string> folders = chosen(*dialog);
    // The folder the dialog was showing, not the ones selected in it.
    last_ = dialog->directory().absolutePath();
    return folders;
}

} // namespace quorvane
