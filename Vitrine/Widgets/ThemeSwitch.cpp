/*
 * Shows light and dark as two buttons in a capsule and keeps them in step with the appearance on
 * screen. A press stores the choice in the model; the buttons change their look in refresh, which
 * the constructor and palette changes run and which other code may call too. It remembers the
 * scheme last shown and returns early when that is still current.
 */
#include "Vitrine/Widgets/ThemeSwitch.h"

#include "Vitrine/Model/AppModel.h"
#include "Vitrine/Widgets/Controls.h"

#include <QEvent>

#include <cmath>
#include <tuple>
#include <utility>

namespace quorvane {

namespace {

constexpr double inset = 2;
constexpr double side = 28;

} // namespace

// At scale 0.82 the 62 x 32 frame comes to 50.84 x 26.24, which rounds to 51 x 26.
QSize ThemeSwitch::frameAt(double scale) {
    return {static_cast<int>(std::round((2 * inset + 2 * side) * scale)),
            static_cast<int>(std::round((2 * inset + side) * scale))};
}

ThemeSwitch::ThemeSwitch(AppModel& model, double scale, QWidget* parent)
    : QWidget(parent), model_(model), scale_(scale), light_(new HoverButton({}, {}, this)),
      dark_(new HoverButton({}, {}, this)) {
    setFixedSize(frameAt(scale));
    const int s = static_cast<int>(std::round(side * scale));
    const int in = static_cast<int>(std::round(inset * scale));
    light_->setGeometry(in, in, s, s);
    // Placed from the right edge, so rounding falls between the buttons and not into the right
    // inset. At 0.82 the side is 23 and the inset 2: the left button ends at 25, the right one
    // starts at 26.
    dark_->setGeometry(width() - in - s, in, s, s);
    light_->setAction([this] { model_.display().setAppearance(Appearance::light); });
    dark_->setAction([this] { model_.display().setAppearance(Appearance::dark); });
    for (auto [button, help] : {std::pair{light_, "Light appearance"}, std::pair{dark_, "Dark appearance"}}) {
        button->setCheckable(true);
        button->setToolTip(QString::fromLatin1(help));
        button->setAccessibleName(QString::fromLatin1(help));
    }
    refresh();
}

void ThemeSwitch::refresh() {
    // The side of the appearance on screen, whatever the stored choice says.
    const Scheme scheme = currentScheme();
    // Empty until the first call, so the constructor's refresh gets past this test.
    if (shown_ == scheme) return;
    shown_ = scheme;
    for (auto [button, symbol, which] :
         {std::tuple{light_, "sun.max", Scheme::light}, std::tuple{dark_, "moon", Scheme::dark}}) {
        const bool on = scheme == which;
        button->setChecked(on);
        button->setButtonStyle({14 * scale_, on ? Theme::knob : Theme::clear, Theme::hover});
        Face f;
        f.items.push_back(
            FaceItem::icon(symbol, 12 * scale_, SymbolWeight::medium, on ? Theme::text : Theme::secondary));
        button->setFace(std::move(f));
    }
}

void ThemeSwitch::paintEvent(QPaintEvent*) { paintCapsule(*this); }

void ThemeSwitch::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) refresh();
    QWidget::changeEvent(event);
}

} // namespace quorvane
