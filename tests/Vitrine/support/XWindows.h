// The real program's windows seen from outside, under an X server: xdotool
// finds them, presses keys and types, and a grab tells how much of a window
// shows pictures.
#pragma once

#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QWindow>

#include <optional>
#include <vector>

namespace testing_support {

// xdotool's standard output; none when it fails.
inline std::optional<QString> xdotool(const QStringList& arguments) {
    QProcess run;
    run.start("xdotool", arguments);
    if (!run.waitForFinished(10'000) || run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(run.readAllStandardOutput());
}

inline std::vector<WId> windowIds(const std::optional<QString>& listed) {
    std::vector<WId> ids;
    if (!listed) return ids;
    for (const QString& line : listed->split('\n', Qt::SkipEmptyParts)) {
        bool ok = false;
        if (const WId id = line.trimmed().toULongLong(&ok); ok) ids.push_back(id);
    }
    return ids;
}

// The visible X window whose title is exactly `title`; none while there is none.
inline std::optional<WId> windowNamed(const QString& title) {
    const auto ids = windowIds(xdotool({"search", "--onlyvisible", "--name", "^" + QRegularExpression::escape(title) + "$"}));
    return ids.empty() ? std::nullopt : std::optional(ids.front());
}

// The visible windows of the process `pid`.
inline std::vector<WId> visibleWindowsOf(qint64 pid) {
    return windowIds(xdotool({"search", "--onlyvisible", "--pid", QString::number(pid)}));
}

inline QString windowName(WId window) {
    return xdotool({"getwindowname", QString::number(window)}).value_or(QString()).trimmed();
}

// The share of clearly coloured pixels: a window's own greys and whites are
// not, pictures are.
inline double colourful(const QImage& image) {
    if (image.isNull()) return 0;
    int coloured = 0, all = 0;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4, ++all)
            if (image.pixelColor(x, y).hsvSaturationF() > 0.45 && image.pixelColor(x, y).valueF() > 0.3) ++coloured;
    return all == 0 ? 0 : static_cast<double>(coloured) / all;
}

} // namespace testing_support
