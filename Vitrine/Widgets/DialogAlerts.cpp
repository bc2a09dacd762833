/*
 * Puts each alert up as a dialog built on the stack over the active window and blocks in exec()
 * until it is answered, so callers get the answer as a plain return value. The message and the
 * yes-or-no question use QMessageBox; the text question needs a line edit, so it lays out a
 * QDialog of its own.
 */
#include "Vitrine/Widgets/DialogAlerts.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvane {

namespace {

// Alerts name files and folders: never markup.
QLabel* plainLabel(const std::string& text, QWidget* parent) {
    auto* label = new QLabel(QString::fromStdString(text), parent);
    // QLabel's default, Qt::AutoText, could take a name such as "<b>a</b>" for rich text and hide
    // the tags.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

void DialogAlerts::message(const std::string& text, const std::string& informative) {
    // With no window active the parent is null and the box is a top-level window of its own.
    QMessageBox box(QApplication::activeWindow());
    box.setIcon(QMessageBox::Warning);
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdString(text));
    box.setInformativeText(QString::fromStdString(informative));
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
}

bool DialogAlerts::confirm(const Confirm& question) {
    QMessageBox box(QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdString(question.text));
    box.setInformativeText(QString::fromStdString(question.informative));
    QPushButton* accept = box.addButton(QString::fromStdString(question.accept), QMessageBox::AcceptRole);
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(accept);
    box.exec();
    // The clicked button decides, not the result of exec(), which has no standard value for a
    // custom button. Esc counts as Cancel and gives false.
    return box.clickedButton() == accept;
}

std::optional<std::string> DialogAlerts::prompt(const TextPrompt& question) {
    QDialog dialog(QApplication::activeWindow());
    dialog.setWindowTitle(QString::fromStdString(question.text));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(plainLabel(question.text, &dialog));
    if (!question.informative.empty()) layout->addWidget(plainLabel(question.informative, &dialog));
    auto* field = new QLineEdit(QString::fromStdString(question.initial), &dialog);
    field->setPlaceholderText(QString::fromStdString(question.placeholder));
    field->setFixedSize(280, 24);
    layout->addWidget(field);
    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* accept = buttons->addButton(QString::fromStdString(question.accept), QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    accept->setDefault(true);
    // The button box only emits signals; without these two connections neither button would end
    // exec().
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    field->setFocus();
    // Cancelling gives nullopt, while accepting an empty field gives an empty string, so callers
    // can tell the two apart.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return field->text().toStdString();
}

} // namespace quorvane
