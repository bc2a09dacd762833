/*
 * Shows an alert as a warning box with a single OK button, parented to the active window. The call
 * runs its own event loop and returns once the box is closed.
 */
#include "Vitrine/Shell/DialogAlerts.h"

#include <QApplication>
#include <QMessageBox>

namespace quorvane {

void DialogAlerts::message(const std::string& text, const std::string& informative) {
    QMessageBox box(QApplication::activeWindow());
    box.setIcon(QMessageBox::Warning);
    // Alerts name files and folders: never markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdString(text));
    box.setInformativeText(QString::fromStdString(informative));
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
}

} // namespace quorvane
