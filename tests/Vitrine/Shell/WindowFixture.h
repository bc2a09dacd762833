// The main window's views over the real model on temporary folders, with a
// stand-in for the grid's scroll view, a recording desktop and the model's
// published state set as its background work would set it.
#pragma once

#include "Vitrine/Platform/PlainText.h"
#include "Vitrine/Platform/SystemDesktop.h"
#include "Vitrine/Platform/Theme.h"
#include "Vitrine/Shell/ContentView.h"
#include "Vitrine/Shell/MainWindow.h"
#include "Vitrine/Shell/WindowViews.h"
#include "tests/Vitrine/Model/ModelFixture.h"
#include "tests/Vitrine/support/ModelProbe.h"
#include "tests/Vitrine/support/StudioTree.h"
#include "tests/support/RecordingRunner.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace quorvane::testing {

// Sends a mouse event straight to a widget, with its global position.
inline void mouse(QWidget* w, QEvent::Type type, QPointF local, Qt::MouseButtons buttons = Qt::LeftButton) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, local, local, w->mapToGlobal(local), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Stands in for a view another part of the program brings.
inline WindowViews::Maker stand(const char* name) {
    return [name](QWidget* parent) {
        auto* w = new QWidget(parent);
        w->setObjectName(QString::fromLatin1(name));
        w->resize(200, 120);
        w->setMinimumSize(200, 120);
        return w;
    };
}

class WindowTest : public ModelTest {
protected:
    void TearDown() override {
        window.reset();
        content.reset();
        ModelTest::TearDown();
        apply(Appearance::light);
    }

    // The model, made once; its appearance is the program's.
    AppModel& m() {
        if (!model) {
            AppModel::Setup s = setup();
            s.applyAppearance = [](Appearance a) { apply(a); };
            model = AppModel::make(std::move(s));
        }
        return *model;
    }

    ContentView& makeContent(WindowViews parts = {}, QSize size = {1280, 800}) {
        content = std::make_unique<ContentView>(m(), new QWidget, desktop, std::move(parts));
        content->resize(size);
        content->show();
        settleViews();
        return *content;
    }

    MainWindow& makeWindow(WindowViews parts = {}, QSize size = {1280, 800}) {
        window = std::make_unique<MainWindow>(m(), new QWidget, desktop, std::move(parts));
        window->resize(size);
        window->show();
        settleViews();
        return *window;
    }

    // Every refresh the model's changes asked for.
    void settleViews() {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // The argument vectors the desktop was asked to run.
    std::vector<std::vector<std::string>> desktopCalls() {
        desktop.flush();
        return runner.taken();
    }
    bool revealed(const std::string& path) {
        for (const auto& argv : desktopCalls())
            for (const std::string& arg : argv)
                if (arg.find(path) != std::string::npos) return true;
        return false;
    }

    testing_support::RecordingRunner runner;
    SystemDesktop desktop{&runner};
    std::unique_ptr<ContentView> content;
    std::unique_ptr<MainWindow> window;
};

} // namespace quorvane::testing
