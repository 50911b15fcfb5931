// The about box: the version text of the build, placement on the screen, the
// rings of the logo (sizes, palette walk, bounce) and their composition into
// the letters, the animation running only while the box is active, and the
// help menu's command opening it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <iterator>
#include <ostream>
#include <vector>

#include "dialogs/DlgAbout.h"
#include "shell/Commands.h"
#include "tests/shell/ShellFixture.h"

namespace {

using sl::LogoRing;
using sl::TSndAboutDlg;

// Tests the about box from its placement arithmetic up to its running animation. Placement, the
// ring list and the bitwise composition are free functions, checked on plain values. The dialog's
// drawing is checked by setting its public fields and then calling DrawLogoFrame or Tick directly,
// so no timing is involved. The activation and help menu tests need real windows and a running
// event loop.
std::vector<int> Colours(const std::vector<LogoRing>& rings, std::size_t n) {
    std::vector<int> out;
    // Stops at the end of a short list, so too few rings show up as a failed comparison and not as
    // a read past the end.
    for (std::size_t i = 0; i < n && i < rings.size(); ++i) out.push_back(rings[i].colour);
    return out;
}

TEST(DlgAbout, ShowsTheVersionOfTheBuild) {
    TSndAboutDlg d;
    EXPECT_EQ(d.windowTitle(), QString::fromUtf8("ﾊﾞｰｼﾞｮﾝ情報"));
    EXPECT_EQ(sl::VersionText(), QStringLiteral("Version 1.3c"));
    bool found = false;
    for (QLabel* l : d.findChildren<QLabel*>()) found = found || l->text() == QStringLiteral("Version 1.3c");
    EXPECT_TRUE(found);
    EXPECT_EQ(d.ringColors[0], qRgb(80, 70, 185));
    EXPECT_EQ(d.ringColors[10], qRgb(90, 200, 235));
    // The logo is 200 pixels wide; half of what remains of the dialog's width goes to its left.
    EXPECT_EQ(TSndAboutDlg::logoX, (d.width() - 200) / 2);
}

TEST(DlgAbout, CentresOnTheReferenceAndStaysOnTheScreen) {
    const QSize screen(1000, 800);
    // On a reference the point is its corner plus half the size difference: 100 + (400 - 200) / 2
    // = 200. Without one, the expected values fit an extent one pixel short of the screen: (999 -
    // 200) / 2 = 399 and (799 - 100) / 2 = 349.
    const struct {
        const char* name;
        QSize window;
        bool hasReference;
        QRect reference;
        QPoint expected;
    } cases[] = {
        {"centred on the frame", {200, 100}, true, {100, 100, 400, 300}, {200, 200}},
        {"odd difference cut towards zero", {201, 101}, true, {0, 0, 400, 300}, {99, 99}},
        {"whole screen without a reference", {200, 100}, false, {}, {399, 349}},
        {"larger than the frame at the top left", {300, 300}, true, {0, 0, 100, 100}, {0, 0}},
        {"near the right and bottom edges", {300, 200}, true, {900, 700, 200, 200}, {700, 600}},
        {"wider than the screen", {1200, 100}, true, {0, 0, 100, 100}, {-200, 0}},
    };
    // Near the edges the centred x is 900 + (200 - 300) / 2 = 850, held at 1000 - 300 = 700. For
    // the window wider than the screen the right-hand limit wins over the left one, which gives
    // 1000 - 1200 = -200.
    for (const auto& c : cases)
        EXPECT_EQ(sl::CentreOnWindow(c.window, c.hasReference ? &c.reference : nullptr, screen), c.expected) << c.name;
}

TEST(DlgAbout, RingsReachTheFarthestCornerAndWalkThePaletteBackAndForth) {
    const std::vector<LogoRing> far = sl::LogoRings(-50, 17, 0, 200, 35);
    ASSERT_FALSE(far.empty());
    EXPECT_EQ(far[0].radius, 251);  // sqrt(250^2 + 18^2) + 1, truncated
    // Rings come from the outside in, 5 pixels apart, for as long as the radius is above 0: here
    // the last is 251 - 50 * 5 = 1.
    for (std::size_t i = 1; i < far.size(); ++i) EXPECT_EQ(far[i].radius, far[i - 1].radius - 5);
    EXPECT_GT(far.back().radius, 0);
    EXPECT_LE(far.back().radius, 5);

    // A walk over colours 0 to 10 and back takes 20 steps, and step k above 10 shows colour 20 -
    // k. Phase 15 therefore starts the outermost ring at colour 5, going down to 0 and up again.
    const struct {
        int phase;
        std::vector<int> colours;
    } cases[] = {
        {0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 9, 8}},
        {10, {10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2}},
        {15, {5, 4, 3, 2, 1, 0, 1, 2, 3}},
        {11, {9, 8, 7}},
        {20, {0, 1, 2}},  // beyond the last step counts as 0
    };
    for (const auto& c : cases)
        EXPECT_EQ(Colours(sl::LogoRings(100, 17, c.phase, 200, 35), c.colours.size()), c.colours) << c.phase;
}

TEST(DlgAbout, CentreBouncesOffTheMargins) {
    TSndAboutDlg d;
    const struct {
        const char* name;
        float x, y, vx, vy;
        float wantVx, wantVy;
    } cases[] = {
        {"past the left margin", -50.2f, 10, -0.3f, 0.35f, 0.3f, 0.35f},
        {"past the right margin", 250.1f, 10, 0.3f, 0.35f, -0.3f, 0.35f},
        {"above the top margin", 100, -30.2f, 0.3f, -0.35f, 0.3f, 0.35f},
        {"below the bottom margin", 100, 65.1f, 0.3f, 0.35f, 0.3f, -0.35f},
        {"inside", 100, 10, 0.3f, -0.35f, 0.3f, -0.35f},
    };
    for (const auto& c : cases) {
        d.centerX = c.x;
        d.centerY = c.y;
        d.velocityX = c.vx;
        d.velocityY = c.vy;
        // The frame that turns the velocity still moves the centre by the old one: from -50.2 with
        // -0.3 it goes to -50.5, and the velocity is 0.3 afterwards.
        d.DrawLogoFrame();
        EXPECT_FLOAT_EQ(d.velocityX, c.wantVx) << c.name;
        EXPECT_FLOAT_EQ(d.velocityY, c.wantVy) << c.name;
        EXPECT_FLOAT_EQ(d.centerX, c.x + c.vx) << c.name;
    }
}

TEST(DlgAbout, RingsFillEveryLetterEvenFromFarLeft) {
    TSndAboutDlg d;
    const QImage& logo = d.logoDC;
    ASSERT_EQ(logo.size(), QSize(200, 35));
    // A colour of its own for the background, to tell it from the rings in the composed picture.
    d.backgroundDC.fill(qRgb(1, 2, 3));
    d.centerX = -50;
    d.centerY = 17;
    // Without velocity the centre is still at the far left when the rings are drawn, so they must
    // span the whole logo to reach its last letters.
    d.velocityX = d.velocityY = 0;
    d.ringPhase = 10;
    d.DrawLogoFrame();
    long letters = 0;
    for (int y = 0; y < 35; ++y)
        for (int x = 0; x < 200; ++x) {
            // QImage::pixel also returns the alpha byte; only the colour bits are compared here.
            const QRgb l = logo.pixel(x, y) & 0xFFFFFFu;
            ASSERT_TRUE(l == 0 || l == 0xFFFFFFu) << "monochrome logo at " << x << "," << y;
            EXPECT_EQ(d.maskDC.pixel(x, y) & 0xFFFFFFu, l ^ 0xFFFFFFu);
            const QRgb shown = d.composedDC.pixel(x, y);
            if (l == 0) {
                ++letters;
                const bool ring =
                    std::find(std::begin(d.ringColors), std::end(d.ringColors), shown) != std::end(d.ringColors);
                ASSERT_TRUE(ring) << "letter pixel " << x << "," << y << " is not a ring colour";
            } else {
                ASSERT_EQ(shown, qRgb(1, 2, 3)) << "outside the letters at " << x << "," << y;
            }
        }
    // A blank white logo would pass the loop above without one letter pixel being tested.
    EXPECT_GT(letters, 300) << "the logo shows the product name";
}

TEST(DlgAbout, ComposesBitwise) {
    // One pixel each: background AND logo, OR rings AND mask.
    auto px = [](QRgb c) {
        QImage i(1, 1, QImage::Format_RGB32);
        i.setPixel(0, 0, c);
        return i;
    };
    // Where the logo is white and the mask black only the background passes, and the reverse
    // inside the letters. Mixed bits are used here so that both halves of the formula show in one
    // pixel.
    const QImage out = sl::ComposeLogo(px(0xFF0F0F0F), px(0xFFFFFF00), px(0xFFF0F0F0), px(0xFF00FFFF));
    EXPECT_EQ(out.pixel(0, 0), 0xFF0FFFF0u);  // (F0F0F0 & 00FFFF) | (0F0F0F & FFFF00) = 00F0F0 | 0F0F00
}

TEST(DlgAbout, AnimatesOnlyWhileActive) {
    TSndAboutDlg d;
    EXPECT_TRUE(d.AnimationRunning()) << "started at set-up";
    d.show();
    QApplication::setActiveWindow(&d);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    EXPECT_TRUE(d.AnimationRunning());
    // The rings may already have stepped during the waits above, so the start value is read here
    // and not taken as 0.
    const int phase = d.ringPhase;
    EXPECT_TRUE(QTest::qWaitFor([&] { return d.ringPhase != phase; }, 5000)) << "the timer steps the rings";

    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_FALSE(d.AnimationRunning()) << "paused while another window is active";
    QApplication::setActiveWindow(&d);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    EXPECT_TRUE(d.AnimationRunning());

    // No events are processed between this line and the check, so the running timer cannot add a
    // step of its own.
    d.ringPhase = 19;
    d.Tick();
    EXPECT_EQ(d.ringPhase, 0) << "after the last step the rings start again";
}

using DlgAboutShellTest = sltest::ShellTest;

TEST_F(DlgAboutShellTest, HelpMenuCommandShowsTheBoxOwnedByTheFrame) {
    Start(QString(), true);
    QAction* action = app->Commands()->Action(sl::CM_ABOUT);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), QString::fromUtf8("ﾊﾞｰｼﾞｮﾝ情報(&A)..."));
    EXPECT_EQ(action->statusTip(), QString::fromUtf8("ｱﾌﾟﾘｹｰｼｮﾝについて"));
    bool seen = false;
    // trigger() does not return until the box closes, so the work on the box is queued first and
    // runs inside the box's own event loop.
    QTimer::singleShot(0, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        auto* d = qobject_cast<TSndAboutDlg*>(modal);
        if (!d) {
            if (modal) modal->close();  // never leave the test blocked
            return;
        }
        seen = true;
        EXPECT_EQ(d->parentWidget(), Frame());
        auto* ok = d->findChild<QPushButton*>();
        ASSERT_NE(ok, nullptr);
        // Closing the box through its button is what lets trigger() return.
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    action->trigger();
    // Stays false if no box, or a different one, was open when the queued call ran.
    EXPECT_TRUE(seen);
}

}  // namespace
