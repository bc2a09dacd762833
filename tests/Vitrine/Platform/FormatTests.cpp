/*
 * Checks how sizes, durations, counts and times are turned into text, mostly as tables of a value
 * and the text wanted for it. Where a number or date depends on a locale, the test passes one in,
 * so the user's own settings don't matter. The local time zone can't be passed that way, so the
 * last test sets it for the process and puts it back.
 */
#include "Vitrine/Platform/Format.h"

#include <gtest/gtest.h>

#include <limits>

using namespace quorvane;

TEST(Format, FileSizesInTheFileStyle) {
    const QLocale c = QLocale::c();
    const std::pair<std::int64_t, const char*> sizes[] = {
        {0, "Zero KB"},
        {1, "1 byte"},
        {999, "999 bytes"},
        {1000, "1 KB"},
        {1499, "1 KB"},
        {1500, "2 KB"},
        {999'499, "999 KB"},
        {999'500, "1 MB"}, // rounds up into the next unit
        {2'400'000, "2.4 MB"},
        {2'000'000, "2 MB"}, // no trailing zero
        {12'345'678, "12.3 MB"},
        {999'960'000, "1 GB"},
        {1'250'000'000, "1.25 GB"},
        {1'500'000'000, "1.5 GB"},
        {3'000'000'000'000, "3 TB"},
        {-2'400'000, "-2.4 MB"},
        {std::numeric_limits<std::int64_t>::max(), "9.22 EB"},
    };
    for (const auto& [bytes, want] : sizes) EXPECT_EQ(format::fileSize(bytes, c), want) << bytes;
    // The locale's decimal sign.
    EXPECT_EQ(format::fileSize(2'400'000, QLocale(QLocale::German)), "2,4 MB");
}

TEST(Format, DurationsAsMinutesOrHours) {
    const std::pair<double, const char*> durations[] = {
        {0, "0:00"},        {5, "0:05"},         {59.4, "0:59"},         {59.6, "1:00"},
        {61, "1:01"},       {3599, "59:59"},     {3600, "1:00:00"},      {3599.7, "1:00:00"},
        {3661, "1:01:01"},  {36000, "10:00:00"}, {-3, "0:00"},           {std::numeric_limits<double>::quiet_NaN(), "0:00"},
    };
    for (const auto& [seconds, want] : durations) EXPECT_EQ(format::duration(seconds), want) << seconds;
}

TEST(Format, CountsWithTheLocalesGrouping) {
    EXPECT_EQ(format::count(999, QLocale(QLocale::English)), "999");
    EXPECT_EQ(format::count(12345, QLocale(QLocale::English)), "12,345");
    EXPECT_EQ(format::count(1234567, QLocale(QLocale::German)), "1.234.567");
}

TEST(Format, DateTimesAsAMediumDateAndAShortTime) {
    // A fixed zone, so the local time is known.
    const QByteArray zone = qgetenv("TZ");
    // The C library takes up the new zone only when tzset is called.
    qputenv("TZ", "UTC");
    tzset();
    const std::int64_t when = 1'704'469'260; // 2024-01-05 15:41 UTC
    const QString american = format::dateTime(when, QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_TRUE(american.startsWith("Jan 5, 2024, ")) << american.toStdString();
    EXPECT_TRUE(american.contains("3:41")) << american.toStdString();
    EXPECT_FALSE(american.contains("Friday"));
    const QString german = format::dateTime(when, QLocale(QLocale::German, QLocale::Germany));
    EXPECT_TRUE(german.startsWith("5. Jan")) << german.toStdString();
    EXPECT_TRUE(german.endsWith("15:41")) << german.toStdString();
    // No locale shows seconds, whatever its short time holds.
    const std::int64_t withSeconds = 1'704'469'297; // 15:41:37 UTC
    // "37" can come only from the seconds, as no other part of this date and time contains it.
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates),
                                  QLocale(QLocale::German, QLocale::Germany)}) {
        const QString shown = format::dateTime(withSeconds, locale);
        SCOPED_TRACE(locale.name().toStdString() + ": " + shown.toStdString());
        EXPECT_FALSE(shown.contains("37"));
        EXPECT_TRUE(shown.contains("41"));
    }
    // A null value means the variable was not set at all, which differs from set but empty, so it
    // is removed again.
    if (zone.isNull()) qunsetenv("TZ");
    else qputenv("TZ", zone);
    tzset();
}
