// Tool bar images: every button has an image of our own, the theme names
// are the standard ones, and the application icon is painted.
#include <gtest/gtest.h>

#include <QSet>

#include "resources/ToolIcons.h"

namespace {

// Checks the tool bar images, their theme names and the application icon without showing a widget.
// Images are looked up by command id and judged by their pixels: size, painted area and difference
// from the others. The theme names are compared with a fixed table, and the application icon is
// probed at a few points in several sizes.
TEST(ToolIcons, EveryButtonHasItsOwnDistinctImage) {
    const std::span<const int> ids = sl::ToolIconCommands();
    ASSERT_EQ(ids.size(), 20u);  // 16 tool bar buttons and 4 of the calculation bar
    QSet<QByteArray> seen;
    for (int id : ids) {
        const QImage image = sl::OwnToolImage(id);
        // Fatal, since the pixel reads below need a real image.
        ASSERT_FALSE(image.isNull()) << id;
        EXPECT_EQ(image.size(), QSize(18, 18));
        int painted = 0;
        for (int y = 0; y < 18; ++y)
            for (int x = 0; x < 18; ++x) painted += qAlpha(image.pixel(x, y)) > 0;
        // Of the 324 pixels of an 18x18 image more than 20 must be at least partly opaque, so a
        // blank or nearly blank one fails.
        EXPECT_GT(painted, 20) << id;
        // This constructor copies the pixels, so the set stays valid after `image` is gone at the
        // end of the round.
        const QByteArray bytes(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
        EXPECT_FALSE(seen.contains(bytes)) << id << " looks like another button";
        seen.insert(bytes);
        EXPECT_FALSE(sl::ToolIcon(id).isNull()) << id;
        // The second argument is a scale: 18 times 2 gives 36.
        EXPECT_EQ(sl::OwnToolImage(id, 2).size(), QSize(36, 36));
    }
}

TEST(ToolIcons, StandardThemeNamesWhereOneFits) {
    // An empty name means that no standard icon is expected for the command.
    const std::pair<int, const char*> expected[] = {{24309, "document-new"},
                                                    {24332, "document-open"},
                                                    {24333, "document-save"},
                                                    {24321, "edit-undo"},
                                                    {55604, "zoom-fit-best"},
                                                    {55602, "zoom-out"},
                                                    {55601, "zoom-in"},
                                                    {55590, "media-playback-start"},
                                                    {55544, "media-record"},
                                                    {55570, ""},
                                                    {55548, ""},
                                                    {55563, ""}};
    for (const auto& [id, name] : expected) EXPECT_EQ(sl::ToolIconThemeName(id), QString::fromLatin1(name)) << id;
}

TEST(ToolIcons, CommandsWithoutAButtonHaveNoImage) {
    // 2001, 24334 and 55550 are menu commands in the help test's list, so real commands without a
    // button are covered along with 0 and -1.
    for (int id : {0, 2001, 24334, 55550, -1}) {
        EXPECT_TRUE(sl::OwnToolImage(id).isNull()) << id;
        EXPECT_TRUE(sl::ToolIcon(id).isNull()) << id;
    }
}

TEST(AppIcon, PaintedTileWithTransparentCorners) {
    // A small, a middle and a large size, as the shape has to hold at each.
    for (int size : {16, 48, 128}) {
        const QImage icon = sl::PaintAppIcon(size);
        ASSERT_EQ(icon.size(), QSize(size, size));
        EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);
        EXPECT_EQ(qAlpha(icon.pixel(size - 1, size - 1)), 0);
        // A point left of and below the middle must be fully opaque. Integer division puts it at
        // 4,11 for size 16, at 12,33 for 48 and at 32,89 for 128.
        EXPECT_EQ(qAlpha(icon.pixel(size / 4, size / 2 + size / 5)), 255);
    }
    EXPECT_FALSE(sl::AppIcon().isNull());
    EXPECT_EQ(sl::AppId(), QStringLiteral("io.github.sonolith.Sonolith"));
}

}  // namespace
