// Numbers as the views show them: file sizes in the file style (base 1000,
// "2.4 MB"), durations as m:ss or h:mm:ss, counts with the locale's grouping,
// dates with times.
#pragma once

#include <QLocale>
#include <QString>

#include <cstdint>

namespace quorvane::format {

// "Zero KB", "1 byte", "999 bytes", "12 KB", "2.4 MB", "1.25 GB": whole
// kilobytes, one decimal for megabytes and two from gigabytes on, trailing
// zeros dropped, in the locale's decimal sign.
QString fileSize(std::int64_t bytes, const QLocale& locale = QLocale());

// Rounded to whole seconds: "0:05", "59:59"; from an hour on "1:00:00".
QString duration(double seconds);

// "12,345" in the locale's grouping.
QString count(std::int64_t n, const QLocale& locale = QLocale());

// A moment (Unix seconds, shown in local time) as a medium date and a short
// time: "Jan 5, 2024, 3:41 PM" in American English, "5. Jan. 2024, 15:41"
// in German: the locale's long date without the weekday, months shortened.
QString dateTime(std::int64_t unixSeconds, const QLocale& locale = QLocale());

} // namespace quorvane::format
