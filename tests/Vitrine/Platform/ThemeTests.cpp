/*
 * Checks the palette and the choice between light and dark, from stored text to pixels on screen.
 * A table of expected values is compared with what each DynamicColor resolves to in both schemes,
 * then the stored appearance is read back through the settings. The remaining tests switch the
 * application-wide appearance and system scheme and look at the current scheme, the application
 * palette and live widgets. That state is shared by the whole process, so those tests use a
 * fixture that resets it.
 */
#include "Vitrine/Model/Values.h"
#include "Platform/Settings.h"
#include "Vitrine/Platform/PlainText.h"
#include "Vitrine/Platform/Theme.h"
#include "Vitrine/Model/SettingsTable.h"
#include "Vitrine/Widgets/Controls.h"

#include "tests/support/TempDir.h"

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace quorvane;
using vitrine::Workspace;

namespace {

// Colours are 0xRRGGBB without alpha; an entry that leaves the alphas out is opaque in both
// schemes.
struct Pair {
    std::uint32_t light, dark;
    double lightAlpha = 1, darkAlpha = 1;
};

// Every entry of the palette, by the name it is made with.
const std::map<std::string, Pair> expected{
    {"background", {0xFFFFFF, 0x121213}},
    {"column", {0xF8F8F9, 0x161618}},
    {"raised", {0xFFFFFF, 0x202023}},
    {"hairline", {0xE6E6E9, 0x262628}},
    {"border", {0xDEDEE2, 0x333336}},
    {"fill", {0xF0F0F2, 0x1C1C1E}},
    {"fillStrong", {0xE4E4E8, 0x333336}},
    {"selection", {0xEBEBEE, 0x242426}},
    {"columnSelection", {0xE8E8EB, 0x2A2A2E}},
    {"hover", {0x000000, 0xFFFFFF, 0.04, 0.05}},
    {"text", {0x1C1C1E, 0xF2F2F4}},
    {"text2", {0x3A3A3D, 0xD7D7DA}},
    {"secondary", {0x6E6E73, 0x8C8C92}},
    {"tertiary", {0x9A9AA0, 0x66666C}},
    {"primary", {0x1C1C1E, 0xE9EAEF}},
    {"onPrimary", {0xFFFFFF, 0x1C1C1E}},
    {"knob", {0xFFFFFF, 0x333336}},
    {"tilePlaceholder", {0x808085, 0x808085, 0.14, 0.16}},
    {"lightCard", {0xFFFFFF, 0xFFFFFF}},
    {"darkCard", {0x2B2B2F, 0x2B2B2F}},
    {"folder", {0x4A86D8, 0x6EA8F0}},
    {"danger", {0xC9372C, 0xF0655A}},
    {"star", {0xFFCC00, 0xFFD60A}},
    {"workspace-red", {0xDB4437, 0xE0493C}},
    {"workspace-orange", {0xE07B24, 0xF08A34}},
    {"workspace-green", {0x2F8F68, 0x2F8F68}},
    {"workspace-blue", {0x3A7BDC, 0x3A7BDC}},
    {"workspace-purple", {0x7C4FE0, 0x8B5CF6}},
};

// QColor built from a QRgb ignores the top byte and starts opaque, so the alpha has to be set
// separately.
QColor rgb(std::uint32_t v, double alpha) {
    QColor c(static_cast<QRgb>(v));
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

void expectResolves(const DynamicColor& c, Scheme s) {
    const auto it = expected.find(std::string(c.name()));
    // A fatal assertion in a helper leaves only the helper, so a name missing from the table is
    // reported and the caller goes on with the next colour.
    ASSERT_NE(it, expected.end()) << c.name();
    const Pair& p = it->second;
    const QColor want = s == Scheme::dark ? rgb(p.dark, p.darkAlpha) : rgb(p.light, p.lightAlpha);
    const QColor got = c.resolve(s);
    EXPECT_EQ(got.rgb(), want.rgb()) << c.name();
    // Alpha is compared with a margin because it may be rounded to 8 bits: 0.04 becomes 10/255,
    // about 0.0392, which is within 0.002.
    EXPECT_NEAR(got.alphaF(), want.alphaF(), 0.002) << c.name();
}

// Joins the listed entries with the workspace colours, which are reached by case. The result holds
// addresses rather than copies, so the tests see the same objects the program uses.
std::vector<const DynamicColor*> everyColour() {
    std::vector<const DynamicColor*> all(Theme::entries().begin(), Theme::entries().end());
    for (const Workspace::Colour w : vitrine::workspaceColours::allCases) all.push_back(&Theme::workspace(w));
    return all;
}

// Puts the program back in the state tests start from.
struct ThemeState : ::testing::Test {
    // Runs after a failed assertion too, so a test that stops halfway does not leave its dark
    // scheme to the next one.
    ~ThemeState() override {
        apply(Appearance::system);
        setSystemScheme(Scheme::light);
    }
};

} // namespace

TEST(Theme, EveryEntryHasItsLightAndDarkValue) {
    const auto all = everyColour();
    // The lookups below catch a colour that the table lacks; the equal count catches a table entry
    // that the palette lacks.
    EXPECT_EQ(all.size(), expected.size());
    for (const DynamicColor* c : all) {
        expectResolves(*c, Scheme::light);
        expectResolves(*c, Scheme::dark);
    }
    for (const Workspace::Colour w : vitrine::workspaceColours::allCases)
        EXPECT_EQ(Theme::workspace(w).name(), "workspace-" + std::string(vitrine::workspaceColours::rawValue(w)));
    EXPECT_EQ(Theme::tilePlaceholder.name(), "tilePlaceholder");
    // Not part of the expected table, so it is checked by its alpha alone.
    EXPECT_EQ(Theme::clear.resolve(Scheme::dark).alpha(), 0);
}

TEST(Theme, OpacityScalesBothAlphasAndKeepsTheValues) {
    // Background is opaque in both schemes, so scaling by 0.12 must give 1 × 0.12 in each.
    const DynamicColor faint = Theme::background.opacity(0.12);
    EXPECT_NEAR(faint.resolve(Scheme::light).alphaF(), 0.12, 0.002);
    EXPECT_NEAR(faint.resolve(Scheme::dark).alphaF(), 0.12, 0.002);
    // rgb() leaves the alpha out, so this compares the colour channels only.
    EXPECT_EQ(faint.resolve(Scheme::dark).rgb(), Theme::background.resolve(Scheme::dark).rgb());
}

TEST(Appearance, CasesRawValuesAndStoredTexts) {
    EXPECT_EQ(appearances::allCases, (std::array{Appearance::system, Appearance::light, Appearance::dark}));
    for (const Appearance a : appearances::allCases)
        EXPECT_EQ(appearances::fromRaw(appearances::rawValue(a)), a) << appearances::rawValue(a);
    EXPECT_EQ(appearances::rawValue(Appearance::system), "system");

    // Only the exact raw value counts: a capital letter or a trailing space makes the text
    // unknown, and unknown text falls back to system.
    const std::pair<std::optional<std::string_view>, Appearance> stored[] = {
        {"light", Appearance::light}, {"dark", Appearance::dark},  {"Light", Appearance::system},
        {"DARK", Appearance::system}, {"1", Appearance::system},   {"", Appearance::system},
        {"dark ", Appearance::system}, {std::nullopt, Appearance::system},
    };
    for (const auto& [text, want] : stored) EXPECT_EQ(appearances::fromRaw(text.value_or("")).value_or(Appearance::system), want) << text.value_or("<none>");
}

TEST(Appearance, SavedReadsTheStoredTextOnly) {
    testing_support::TempDir tmp;
    platform::Settings defaults(tmp / "co.vorlk.vitrine.json");
    EXPECT_EQ(settings::appearance.read(defaults), Appearance::system);
    defaults.setString("appearance", "dark");
    EXPECT_EQ(settings::appearance.read(defaults), Appearance::dark);
    // The key held a valid "dark" a moment ago, so reading system here also shows that the earlier
    // value is not kept.
    defaults.setString("appearance", "Dark");
    EXPECT_EQ(settings::appearance.read(defaults), Appearance::system);
    // Dark stands at index 2 of allCases, yet a stored number is not taken as an index; the
    // setting has to be text.
    defaults.setInt("appearance", 2);
    EXPECT_EQ(settings::appearance.read(defaults), Appearance::system);
    defaults.setBool("appearance", true);
    EXPECT_EQ(settings::appearance.read(defaults), Appearance::system);
}

TEST_F(ThemeState, SystemAppearanceFollowsTheSystemScheme) {
    apply(Appearance::system);
    setSystemScheme(Scheme::dark);
    EXPECT_EQ(currentScheme(), Scheme::dark);
    for (const DynamicColor* c : everyColour()) EXPECT_EQ(c->color(), c->resolve(Scheme::dark)) << c->name();
    // The implicit conversion to QColor must follow the current scheme just as color() does.
    EXPECT_EQ(QColor(Theme::text), Theme::text.resolve(Scheme::dark));

    setSystemScheme(Scheme::light);
    // The same objects were read as dark above, so this pass fails for a colour that keeps its
    // first answer.
    for (const DynamicColor* c : everyColour()) EXPECT_EQ(c->color(), c->resolve(Scheme::light)) << c->name();
}

TEST_F(ThemeState, ChosenAppearanceHoldsWhateverTheSystemSays) {
    apply(Appearance::dark);
    setSystemScheme(Scheme::light);
    EXPECT_EQ(currentScheme(), Scheme::dark);
    apply(Appearance::light);
    // The system turns dark while light is chosen. Nothing shows yet, but the scheme must be
    // remembered for the return to system below.
    setSystemScheme(Scheme::dark);
    EXPECT_EQ(currentScheme(), Scheme::light);
    apply(Appearance::light); // again: the same result
    EXPECT_EQ(currentScheme(), Scheme::light);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), Theme::background.resolve(Scheme::light));
    apply(Appearance::system);
    // No new system scheme was set after the switch back, so dark can only come from the one
    // recorded during the override.
    EXPECT_EQ(currentScheme(), Scheme::dark);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), Theme::background.resolve(Scheme::dark));
}

TEST_F(ThemeState, ShownWidgetsRecolourWithoutBeingRebuilt) {
    apply(Appearance::light);
    QWidget window;
    window.resize(200, 60);
    // Both widgets belong to the window, which deletes them when it goes out of scope.
    auto* line = new Hairline(false, &window);
    line->setGeometry(0, 10, 200, 1);
    auto* label = new PlainLabel("name.psd", QFont(), Theme::secondary, &window);
    label->setGeometry(0, 20, 200, 30);
    window.show();
    // Grabs the widget afresh at each call and reads the middle of its single pixel row, so it
    // reports what is painted now.
    const auto lineColour = [&] { return line->grab().toImage().pixelColor(100, 0).rgb(); };
    EXPECT_EQ(lineColour(), Theme::hairline.resolve(Scheme::light).rgb());
    EXPECT_EQ(label->palette().color(QPalette::WindowText), Theme::secondary.resolve(Scheme::light));

    apply(Appearance::dark);
    QCoreApplication::processEvents(); // the palette reaches widgets as posted events
    EXPECT_EQ(lineColour(), Theme::hairline.resolve(Scheme::dark).rgb());
    EXPECT_EQ(label->palette().color(QPalette::WindowText), Theme::secondary.resolve(Scheme::dark));
    // QPalette keeps separate colours for the disabled group, so setting the active text colour
    // alone would leave a disabled label with another one.
    EXPECT_EQ(label->palette().color(QPalette::Disabled, QPalette::WindowText),
              Theme::secondary.resolve(Scheme::dark));
}
