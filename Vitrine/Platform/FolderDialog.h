// The folder chooser of the model's commands: the toolkit's own file dialog
// (not the desktop's, which takes one folder at a time) in directory mode,
// with several folders chosen at once.
#pragma once

#include "Vitrine/Model/FolderPicker.h"

#include <QFileDialog>
#include <QPointer>

#include <memory>

namespace quorvane {

class FolderDialog final : public FolderPicker {
public:
    // Over this window once it exists, unless another window of the program
    // (the settings) is the active one.
    void setParent(QWidget* parent) { parent_ = parent; }
    // Runs the dialog modally, in the folder last chosen from (the home
    // folder at first).
    std::optional<std::vector<std::string>> chooseFolders(const std::string& prompt,
                                                          const std::string& message) override;

    // The dialog as chooseFolders shows it, opened in `start`.
    static std::unique_ptr<QFileDialog> make(const QString& prompt, const QString& message, QWidget* parent,
                                             const QString& start);
    // Where the next dialog opens.
    QString start() const;
    // The chosen folders of a dialog that was accepted.
    static std::vector<std::string> chosen(const QFileDialog& dialog);

private:
    QPointer<QWidget> parent_;
    QString last_;
};

} // namespace quorvane
