#include "Vitrine/Platform/Format.h"

#include <QDateTime>
#include <QRegularExpression>

#include <array>
#include <cmath>

namespace quorvane::format {

QString fileSize(std::int64_t bytes, const QLocale& locale) {
    if (bytes == 0) return QStringLiteral("Zero KB");
    const QString sign = bytes < 0 ? locale.negativeSign() : QString();
    // The magnitude as a double: exact below 2^53, and the largest counts
    // only need three digits.
    const double size = std::abs(static_cast<double>(bytes));
    if (size < 1000) return sign + QString::number(static_cast<long long>(size)) + (size == 1 ? " byte" : " bytes");

    static constexpr std::array<const char*, 6> units{"KB", "MB", "GB", "TB", "PB", "EB"};
    std::size_t unit = 0;
    double scaled = size / 1000;
    const auto digits = [](std::size_t u) { return u == 0 ? 0 : u == 1 ? 1 : 2; };
    const auto rounded = [&](double v, std::size_t u) {
        const double f = std::pow(10.0, digits(u));
        return std::round(v * f) / f;
    };
    // 999,999 bytes rounds to 1000 KB: shown as 1 MB.
    while (unit + 1 < units.size() && rounded(scaled, unit) >= 1000) {
        scaled /= 1000;
        ++unit;
    }
    QString number = locale.toString(rounded(scaled, unit), 'f', digits(unit));
    if (digits(unit) > 0) {
        const QString point = locale.decimalPoint();
        while (number.endsWith(locale.zeroDigit())) number.chop(1);
        if (number.endsWith(point)) number.chop(point.size());
    }
    return sign + number + ' ' + units[unit];
}

QString duration(double seconds) {
    const long long total = std::isfinite(seconds) && seconds > 0 ? std::llround(seconds) : 0;
    const long long h = total / 3600, m = total / 60 % 60, s = total % 60;
    // Fixed digits whatever the locale (arg without %L never localises).
    const auto two = [](long long v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    return h > 0 ? QStringLiteral("%1:%2:%3").arg(h).arg(two(m), two(s)) : QStringLiteral("%1:%2").arg(m).arg(two(s));
}

QString count(std::int64_t n, const QLocale& locale) { return locale.toString(static_cast<qlonglong>(n)); }

QString dateTime(std::int64_t unixSeconds, const QLocale& locale) {
    const QDateTime when = QDateTime::fromSecsSinceEpoch(unixSeconds);
    // Qt has long and short dates only; the medium one is the long one
    // without its weekday and with short month names.
    QString pattern = locale.dateFormat(QLocale::LongFormat);
    static const QRegularExpression weekday(QStringLiteral("dddd[,.]?\\s*|[,.]?\\s*dddd"));
    pattern.remove(weekday);
    pattern.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    // The short time without seconds, which some locales' short forms keep (C's among them).
    QString time = locale.timeFormat(QLocale::ShortFormat);
    static const QRegularExpression seconds(QStringLiteral("[:.]ss?(?![a-zA-Z])|ss?[:.]?"));
    time.remove(seconds);
    return locale.toString(when.date(), pattern.trimmed()) + QStringLiteral(", ") +
           locale.toString(when.time(), time.trimmed());
}

} // namespace quorvane::format
