#include "Vitrine/Platform/Look.h"

#include <QApplication>
#include <QGlyphRun>
#include <QTextLayout>

#include <gtest/gtest.h>

using namespace quorvane;

namespace {

// The glyphs `text` is drawn with in the interface font.
QList<quint32> glyphs(const QString& text) {
    QTextLayout layout(text, systemFont(13));
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QList<quint32> out;
    for (const QGlyphRun& run : layout.glyphRuns()) out += run.glyphIndexes();
    return out;
}

} // namespace

TEST(Look, NamesAreDrawnLetterForLetter) {
    const QFont before = QApplication::font();
    installLook();
    // No contextual forms: the x of "1920x1080" is the x of "box", and
    // "fi" stays two letters.
    const QList<quint32> size = glyphs("1920x1080"), box = glyphs("box"), fi = glyphs("fi");
    ASSERT_EQ(size.size(), 9);
    EXPECT_EQ(size[4], box[2]);
    EXPECT_EQ(fi.size(), 2);
    EXPECT_EQ(systemFont(12, QFont::Medium).pixelSize(), 12);
    EXPECT_EQ(systemFont(12, QFont::Medium).weight(), QFont::Medium);
    QApplication::setFont(before);
}
