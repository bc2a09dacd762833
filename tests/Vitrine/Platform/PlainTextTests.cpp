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
        ASSERT_TRUE(Qt::mightBeRichText(tip)) << tip.toStdString();
        doc.setHtml(tip);
        EXPECT_EQ(doc.toPlainText(), text);
    }
    EXPECT_EQ(plainToolTip(""), "");
    EXPECT_EQ(menuText("Tom & Jerry && Co"), "Tom && Jerry &&&& Co");
}
