/*
 * Supplies what the help menu shows and does: dialogs, a support mail, a connector set-up text and
 * a message about unreadable folders. The functions keep no state between calls; the pieces that
 * only build text or a URL stand apart from those that open windows. Contacting support runs from
 * the version text through the mail URL to the desktop's mail program, and ends in a dialog when
 * any step fails. The connector dialog finds the program and builds its JSON only after the user
 * has agreed. The acknowledgements window is the exception in lifetime: it stays a child of its
 * owner and is found again by object name.
 */
#include "Vitrine/Help/Help.h"

#include "Platform/Launcher.h"
#include "Platform/Log.h"
#include "Platform/Resources.h"
#include "VitrineCore/Brand.h"
#include "Vitrine/Platform/Look.h"
#include "Vitrine/Platform/SystemDesktop.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStringConverter>
#include <QSysInfo>

#include <exception>

namespace quorvane {

namespace {

// Built from pointer and length, so the brand constant need not end in a null character.
QString brand() { return QString::fromUtf8(vitrine::Brand::name.data(), qsizetype(vitrine::Brand::name.size())); }

QString supportAddress() {
    return QString::fromUtf8(vitrine::Brand::supportEmail.data(), qsizetype(vitrine::Brand::supportEmail.size()));
}

} // namespace

QString Help::version() {
#ifdef QUORVANE_VERSION
    // The macro must expand to a string literal, because QStringLiteral works on literals only. No
    // build number is passed in either branch, so the text ends in "(0)".
    return versionText(QStringLiteral(QUORVANE_VERSION), std::nullopt);
#else
    return versionText(std::nullopt, std::nullopt);
#endif
}

QString Help::versionText(const std::optional<QString>& shortVersion, const std::optional<QString>& build) {
    // Only a missing value is replaced; an empty string that is present stays empty. "0.2.0"
    // without a build gives "0.2.0 (0)", and two missing values give "dev (0)".
    return shortVersion.value_or(QStringLiteral("dev")) + QStringLiteral(" (") + build.value_or(QStringLiteral("0")) +
           QStringLiteral(")");
}

void Help::about(QWidget* parent) {
    QMessageBox box(parent);
    box.setWindowTitle(QStringLiteral("About ") + brand());
    box.setTextFormat(Qt::PlainText);
    box.setText(brand() + QStringLiteral(" ") + version());
    box.setInformativeText(QStringLiteral("Find your design files, wherever they are.\nOpen-source acknowledgements "
                                          "are in the Help menu."));
    // A program without a window icon yields a null pixmap here, and the box then shows no
    // picture.
    box.setIconPixmap(QApplication::windowIcon().pixmap(64, 64));
    box.exec();
}

QUrl Help::mailURL(const QString& address, const QString& version, const QString& system) {
    // The leading line breaks leave room for the user to write above the line that names the
    // program, its version and the system.
    const QString body = QStringLiteral("\n\n\n") + brand() + QStringLiteral(" ") + version + QStringLiteral(", ") + system;
    // Everything but the unreserved characters is encoded, so no "&", "="
    // or "+" of a value can be read as a delimiter or a space.
    const QByteArray query = "subject=" + QUrl::toPercentEncoding(brand() + QStringLiteral(" support")) +
                             "&body=" + QUrl::toPercentEncoding(body);
    // "@" is exempt from the encoding so that the address keeps its usual form. Strict parsing
    // gives an invalid URL for malformed input instead of repairing it, and contact() tests for
    // that.
    return QUrl::fromEncoded("mailto:" + QUrl::toPercentEncoding(address, "@") + "?" + query, QUrl::StrictMode);
}

// Success returns from inside the try block. An invalid URL, no handler for mailto, a failed open
// or an exception all fall through to the box with the address, so the user is never left without
// an answer.
void Help::contact(QWidget* parent) {
    const QUrl url = mailURL(supportAddress(), version(), QSysInfo::prettyProductName());
    // Declared before the desktop that is built on it, so it is destroyed after it.
    platform::SystemProcessRunner runner;
    platform::Desktop desktop(runner);
    try {
        // The tests run left to right, so nothing is opened unless the URL is valid and a handler
        // exists. The fully encoded form keeps the escapes made by mailURL(); QUrl's default form
        // would turn "%20" back into a space.
        if (url.isValid() && desktop.handlesScheme("mailto") && desktop.open(url.toString(QUrl::FullyEncoded).toStdString()).ok())
            return;
    } catch (const std::exception& e) {
        platform::log::error(std::string("support: ") + e.what());
    }
    QMessageBox box(parent);
    box.setTextFormat(Qt::PlainText);
    box.setText(QStringLiteral("Contact support"));
    box.setInformativeText(QStringLiteral("Email ") + supportAddress() + QStringLiteral(" and mention ") + brand() +
                           QStringLiteral(" ") + version() + QStringLiteral("."));
    // The address is there to copy.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    box.exec();
}

// The lists of what is sent and what is left out are fixed text, not derived from the connector. A
// change in what the connector passes on needs a matching change here.
QString Help::claudeText() {
    return brand() +
           QStringLiteral(" includes a read-only connector, so Claude on this computer can search your library. "
                          "When Claude uses it, this is sent to Anthropic: file names and full folder paths, file "
                          "types, sizes, dates, "
                          "source names, whether a file is online-only, your ratings, tags, notes and collection "
                          "names, picture colours, "
                          "why a file matched, file counts and small thumbnails.\n\n"
                          "Left out: files that count as personal, sources you've switched off, anything your Work "
                          "workspace doesn't show, "
                          "folders any workspace never includes, and photos and videos flagged as explicit or not "
                          "yet checked. "
                          "The checks are automatic and can miss things. Design, vector, layout, document and 3D "
                          "files (PSD, AI, PDF "
                          "and so on) are never checked for explicit content.\n\nCopy the setup, then add it to "
                          "Claude Desktop's configuration file and reopen Claude.");
}

// Builds the object from the inside out. QJsonDocument does the escaping, so a quote or backslash
// in the program's path still gives valid JSON.
QByteArray Help::setupJSON(const QString& program) {
    const QJsonObject server{{QStringLiteral("command"), program}};
    const QJsonObject servers{{QStringLiteral("vitrine"), server}};
    return QJsonDocument(QJsonObject{{QStringLiteral("mcpServers"), servers}}).toJson(QJsonDocument::Indented);
}

QString Help::connectorPath() {
    std::string found = platform::helperProgram("vitrine-mcp");
    // An empty result means no helper was found. The path beside the executable is then used
    // without a look at the disk, so the returned text is never empty but does not prove that the
    // file exists.
    if (found.empty()) found = platform::executableDirectory() + "/vitrine-mcp";
    return QString::fromStdString(found);
}

void Help::claude(QWidget* parent) {
    QMessageBox box(parent);
    box.setTextFormat(Qt::PlainText);
    box.setText(QStringLiteral("Use ") + brand() + QStringLiteral(" with Claude"));
    box.setInformativeText(claudeText());
    QPushButton* copy = box.addButton(QStringLiteral("Copy Setup"), QMessageBox::AcceptRole);
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(copy);
    box.exec();
    // Compares the button itself, since the value exec() returns is not meaningful for custom
    // buttons. Cancel, Escape and closing the box leave the clipboard alone.
    if (box.clickedButton() != copy) return;
    QApplication::clipboard()->setText(QString::fromUtf8(setupJSON(connectorPath())));
}

QString Help::acknowledgementsText(const QString& file) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) return QString::fromUtf8(acknowledgementsMissing);
    const QByteArray bytes = in.readAll();
    // readAll() cannot report a failure in its result, so a read that broke off shows up only
    // here; without this test, part of the text would pass for the whole. An empty but readable
    // file gives empty text.
    if (in.error() != QFileDevice::NoError) return QString::fromUtf8(acknowledgementsMissing);
    return QString::fromUtf8(bytes);
}

QWidget& Help::acknowledgements(QWidget* owner) {
    static constexpr const char* name = "acknowledgements";
    // Limited to direct children, so a widget of the same name deeper inside the owner is not
    // taken for this window. Without an owner there is nothing to search, and each call makes a
    // window that has no parent to delete it.
    auto* window = owner ? owner->findChild<QPlainTextEdit*>(name, Qt::FindDirectChildrenOnly) : nullptr;
    if (!window) {
        window = new QPlainTextEdit(owner);
        window->setObjectName(name);
        // Without this flag a text field with a parent would be drawn inside the owner. Closing
        // the window only hides it, so a later call finds it with its text already loaded.
        window->setWindowFlag(Qt::Window);
        window->setWindowFlag(Qt::WindowMinimizeButtonHint, false);
        window->setWindowTitle(QStringLiteral("Acknowledgements"));
        window->setReadOnly(true);
        window->setFont(systemFont(11));
        window->document()->setDocumentMargin(12);
        window->setPlainText(acknowledgementsText(
            QString::fromStdString(platform::resourcesDirectory()) + QStringLiteral("/Acknowledgements.txt")));
        window->resize(560, 480);
        // Needs the final size, so it follows resize(). On a 1920 by 1080 area at the origin the
        // centres are (959, 539) and (279, 239), which puts the window at (680, 300).
        if (const QScreen* screen = QApplication::primaryScreen())
            window->move(screen->availableGeometry().center() - window->rect().center());
    }
    window->show();
    window->raise();
    window->activateWindow();
    return *window;
}

// Expects at least one folder, as an empty list leaves the sentence without a name. The locale
// supplies the commas and its own word for "and".
QString Help::deniedMessage(const std::vector<std::string>& folders, const QLocale& locale) {
    QStringList names;
    for (const std::string& path : folders) {
        if (names.size() == 4) break;
        const auto slash = path.find_last_of('/');
        // Keeps what follows the last slash: "/srv/media/Photos" becomes "Photos". A path without
        // a slash is used whole.
        names.push_back(QString::fromStdString(slash == std::string::npos ? path : path.substr(slash + 1)));
    }
    return brand() + QStringLiteral(" isn't allowed to see ") + locale.createSeparatedList(names) +
           QStringLiteral(". Check the folder's permissions.");
}

void Help::openFolderSettings(const std::vector<std::string>& denied, SystemDesktop& desktop) {
    // The test also guards front(), which is undefined on an empty vector.
    if (!denied.empty()) desktop.reveal({denied.front()});
}

} // namespace quorvane
