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
    // Over this window once it exists.
    void setParent(QWidget* parent) { parent_ = parent; }
    // Runs the dialog modally.
    std::optional<std::vector<std::string>> chooseFolders(const std::string& prompt,
                                                          const std::string& message) override;

    // The dialog as chooseFolders shows it.
    static std::unique_ptr<QFileDialog> make(const QString& prompt, const QString& message, QWidget* parent);
    // The chosen folders of a dialog that was accepted.
    static std::vector<std::string> chosen(const QFileDialog& dialog);

private:
    QPointer<QWidget> parent_;
};

} // namespace quorvane
