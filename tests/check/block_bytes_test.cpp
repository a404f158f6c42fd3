// Each block's button converts the bytes analysed for that block, and its path line
// carries the whole path in its tooltip.

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>

#include "tests/check/pictures.hpp"
#include "tests/check/window_fixture.hpp"

namespace korvane::test {
namespace {

QImage pixelsOf(const std::filesystem::path& path) {
    QImage image(qpath(path));
    return image.convertToFormat(QImage::Format_RGB32);
}

TEST_F(PrintCheckWindow, TheFirstBlocksButtonStillConvertsItsOwnFileAfterAConversion) {
    TempDir dir;
    const auto a = dir.write("a.png", encodedPicture(600, 400, "png"));
    choose(qpath(a));
    // a.png to b.jpg: JPEG's losses make b.jpg's pixels differ from a.png's.
    dialogs.saveAnswers.push_back({qpath(dir.path() / "b.jpg"), {}});
    pressConvert(200);
    ASSERT_EQ(row(260).size(), 1U) << "b.jpg's block is shown";
    ASSERT_NE(pixelsOf(dir.path() / "b.jpg"), pixelsOf(a));

    // The same button of a.png's block again, now saving c.png.
    dialogs.saveAnswers.push_back({qpath(dir.path() / "c.png"), {}});
    pressConvert(200);
    EXPECT_TRUE(dialogs.callsOf(testing::DialogCall::Kind::Warning).empty());
    const QImage c = pixelsOf(dir.path() / "c.png");
    ASSERT_FALSE(c.isNull());
    EXPECT_EQ(c, pixelsOf(a)) << "c.png was made from a.png's bytes, not from b.jpg's";
}

TEST_F(PrintCheckWindow, ThePathLineKeepsItsTextAndItsTooltipHoldsTheWholePath) {
    TempDir dir;
    const std::string name = "ein sehr langer Dateiname, der weit über den rechten Rand des Fensters hinaus reicht.jpg";
    const QString path = qpath(dir.write(name, encodedPicture(60, 40, "jpg")));
    choose(path);
    const auto* label = window.innerArea()->findChild<QLabel*>(QStringLiteral("text_button_analyse1"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("Datei: ") + path);
    EXPECT_EQ(tooltipAsShown(label->toolTip()), path);
}

}  // namespace
}  // namespace korvane::test
