/*
 * Checks that names and other foreign text appear as written wherever Qt would read markup,
 * mnemonics or line breaks into them. Each helper is compared with how Qt itself lays out or
 * parses its result.
 */
#include "Vitrine/Platform/PlainText.h"

#include <QFontMetrics>
#include <QTextDocument>

#include <gtest/gtest.h>

using namespace quorvane;

TEST(PlainText, LabelShowsMarkupAsCharacters) {
    PlainLabel label("<b>x</b>");
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    // The whole text is laid out, not one bold letter.
    const int width = label.fontMetrics().horizontalAdvance("<b>x</b>");
    EXPECT_GE(label.sizeHint().width(), width);
    // The counter-check: read as markup, the same text is narrower, so the width above does tell
    // the two apart.
    QLabel rich("<b>x</b>");
    rich.setTextFormat(Qt::RichText);
    EXPECT_LT(rich.sizeHint().width(), width);

    label.setText("<img src=\"/etc/passwd\">");
    EXPECT_GE(label.sizeHint().width(), label.fontMetrics().horizontalAdvance("<img src=\"/etc/passwd\">"));
}

TEST(PlainText, ToolTipsAndMenuTitlesShowTheTextAsItIs) {
    for (const QString& text : {QString("<b>x</b>"), QString("a & b <img src=y>"), QString("&lt;tag&gt;")}) {
        QTextDocument doc;
        const QString tip = plainToolTip(text);
        // The tip must pass as rich text, or Qt would show its escapes literally instead of
        // decoding them.
        ASSERT_TRUE(Qt::mightBeRichText(tip)) << tip.toStdString();
        doc.setHtml(tip);
        EXPECT_EQ(doc.toPlainText(), text);
    }
    EXPECT_EQ(plainToolTip(""), "");
    // A single & marks a mnemonic in a menu, so each one is doubled and && becomes four.
    EXPECT_EQ(menuText("Tom & Jerry && Co"), "Tom && Jerry &&&& Co");
}

TEST(PlainText, NamesShowOnOneLineWithTheirControlCharactersVisible) {
    // Control characters below 0x20 become U+2400 plus their code, so a line feed, 0x0A, shows as
    // U+240A. Delete has its own sign, U+2421, the Unicode line breaks turn into spaces, and other
    // C1 controls into U+FFFD.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("two\nlines.png"), QStringLiteral("two\u240Alines.png")},
        {QStringLiteral("tab\there\r.psd"), QStringLiteral("tab\u2409here\u240D.psd")},
        {QString(QChar(0)) + QStringLiteral("\x1b[31m\x7f"), QStringLiteral("\u2400\u241B[31m\u2421")},
        {QStringLiteral("a\u0085b\u2028c\u2029d"), QStringLiteral("a b c d")},
        {QStringLiteral("c1\u009b.jpg"), QStringLiteral("c1\uFFFD.jpg")},
        // Nothing else changes: accents, wide and joined characters, the spaces.
        {QStringLiteral("Café  日本 👩‍🎨.tif"), QStringLiteral("Café  日本 👩‍🎨.tif")},
        {QString(), QString()},
    };
    for (const auto& [name, shown] : cases) {
        EXPECT_EQ(oneLine(name), shown) << name.toStdString();
        EXPECT_EQ(oneLine(std::string_view(name.toStdString())), shown);
    }
}
