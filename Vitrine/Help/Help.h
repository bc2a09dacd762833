// The help actions: the about box, the version text, the support mail, the
// connector's set-up for an assistant client, the acknowledgements window,
// the message about folders the program may not read. There is no updater
// on this system, so no update check is offered.
#pragma once

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <QUrl>

#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace quorvane {

class SystemDesktop;

struct Help {
    Help() = delete;

    // "0.2.0 (0)": the short version, else "dev", and the build, else "0".
    static QString version();
    static QString versionText(const std::optional<QString>& shortVersion, const std::optional<QString>& build);

    static void about(QWidget* parent = nullptr);

    // The mail to support, every query value percent-encoded.
    static QUrl mailURL(const QString& address, const QString& version, const QString& system);
    // Opens the mail in the desktop's mail program; without one, shows the
    // address to copy.
    static void contact(QWidget* parent = nullptr);

    static QString claudeText();
    // {"mcpServers": {"vitrine": {"command": <program>}}}, indented, "/" as it is.
    static QByteArray setupJSON(const QString& program);
    // The connector beside this program.
    static QString connectorPath();
    // Asks first; "Copy Setup" puts the set-up on the clipboard as plain text.
    static void claude(QWidget* parent = nullptr);

    static constexpr const char* acknowledgementsMissing = "Acknowledgements are missing from this build.";
    // The file's text, bytes that are not UTF-8 shown as replacement
    // characters; the missing text when it cannot be read.
    static QString acknowledgementsText(const QString& file);
    // The one acknowledgements window while `owner` lives (a new one without
    // an owner), shown and raised.
    static QWidget& acknowledgements(QWidget* owner = nullptr);

    // "Quorvane isn't allowed to see A, B and C. Check the folder's
    // permissions.", naming the first four folders.
    static QString deniedMessage(const std::vector<std::string>& folders, const QLocale& locale = QLocale());
    // The system has no privacy page for folders: "Show Folder" shows the
    // first denied folder in the file manager.
    static void openFolderSettings(const std::vector<std::string>& denied, SystemDesktop& desktop);
};

} // namespace quorvane
