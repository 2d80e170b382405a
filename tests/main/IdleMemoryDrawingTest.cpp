#include "main/IdleMemory.h"

#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QLabel>
#include <gtest/gtest.h>

namespace {

std::vector<IdleMemory::Range> mappedFontFiles()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    EXPECT_TRUE(maps.open(QIODevice::ReadOnly));
    return IdleMemory::fontFileMappings(maps.readAll());
}

// Dropping the font engines closes the font files they held, and text drawn afterwards looks
// exactly as before; the blank font used to get there is never left among the families. (A font
// still held by a widget keeps what it reloads after the first release: Qt keeps that apart from
// its cache.)
TEST(IdleMemoryDrawing, FontsAreLetGoAndTextDrawsAsBefore)
{
    QLabel label(QStringLiteral("声笺输入法：按住右侧 Super 说话 123 abc"));
    label.resize(label.sizeHint());
    const QImage before = label.grab().toImage();
    ASSERT_FALSE(mappedFontFiles().empty()) << "drawing the label opened no font file";

    IdleMemory::giveBack();

    EXPECT_TRUE(mappedFontFiles().empty());
    EXPECT_FALSE(QFontDatabase::families().contains(QStringLiteral("Voxmere Blank")));
    EXPECT_EQ(label.grab().toImage(), before);

    // Again: the label's font reloaded what it needs, and another release leaves it drawing the same.
    IdleMemory::giveBack();
    EXPECT_FALSE(QFontDatabase::families().contains(QStringLiteral("Voxmere Blank")));
    EXPECT_EQ(label.grab().toImage(), before);
}

} // namespace
