// The settings tabs over the real model on temporary folders, with an
// English locale for the grouped numbers.
#pragma once

#include "Vitrine/Widgets/Form.h"
#include "tests/Vitrine/Model/ScreenFakes.h"

#include <QAbstractButton>
#include <QLocale>
#include <QPushButton>
#include <QTest>

namespace quorvane::testing {

class SettingsTest : public ScreenModelTest {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override {
        QLocale::setDefault(QLocale::system());
        ScreenModelTest::TearDown();
    }

    // The coalesced refreshes of the tabs, then the model's own work.
    void turn() {
        settle();
        QCoreApplication::processEvents();
    }

    static FormSection* section(const Form& form, const QString& header) {
        for (FormSection* s : form.sections())
            if (s->header() == header) return s;
        return nullptr;
    }
    template <typename W> static QList<W*> inside(QWidget* w) {
        return w ? w->findChildren<W*>() : QList<W*>{};
    }
    static QPushButton* button(QWidget* w, const QString& title) {
        for (QPushButton* b : inside<QPushButton>(w))
            if (b->text() == title) return b;
        return nullptr;
    }
    static std::vector<std::string> folderRows(QWidget* w) {
        std::vector<std::string> out;
        for (FolderRow* row : inside<FolderRow>(w)) out.push_back(row->path());
        return out;
    }
    static QStringList notes(QWidget* w) {
        QStringList out;
        for (QLabel* l : inside<QLabel>(w)) out.push_back(l->text());
        return out;
    }
};

} // namespace quorvane::testing
