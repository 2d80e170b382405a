#include "main/IdleMemory.h"

#include <gtest/gtest.h>

namespace {

using IdleMemory::Range;

// One line of a map listing each, and whether its pages may be let go.
TEST(IdleMemory, OnlyReadOnlyMappingsOfFontFilesAreLetGo)
{
    struct Case {
        const char* line;
        std::vector<Range> expected;
    };
    // The accepted rows cover a private and a shared mapping, an upper-case ending, and a path
    // with a space in it, which would lose its .otf if the path were cut at the first blank.
    const Case cases[] = {
        {"7f10a000-7f10c000 r--p 00000000 08:01 1234 /usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
         {{0x7f10a000, 0x7f10c000}}},
        {"7f10a000-7f10c000 r--s 00000000 08:01 1234 /usr/share/fonts/DejaVuSans.TTF", {{0x7f10a000, 0x7f10c000}}},
        {"1000-2000 r--p 00000000 08:01 1 /home/u/.fonts/My Font Regular.otf", {{0x1000, 0x2000}}},
        // Written to, or code: not a clean copy of a font file.
        {"1000-2000 rw-p 00000000 08:01 1 /usr/share/fonts/a.ttf", {}},
        {"1000-2000 r-xp 00000000 08:01 1 /usr/share/fonts/a.ttf", {}},
        {"1000-2000 r-xp 00000000 08:01 1 /usr/lib/x86_64-linux-gnu/libQt6Gui.so.6", {}},
        {"1000-2000 r--p 00000000 08:01 1 /usr/lib/x86_64-linux-gnu/libfreetype.so.6", {}},
        {"1000-2000 rw-p 00000000 00:00 0 [heap]", {}},
        {"1000-2000 r--p 00000000 00:00 0", {}},
        {"1000-2000 r--p 00000000 08:01 1 /usr/share/fonts/a.ttf (deleted)", {}},
        {"1000-2000 r--p 00000000 08:01 1 /usr/share/fonts/a.ttf.bak", {}},
        // Garbled bounds.
        {"zz-2000 r--p 00000000 08:01 1 /usr/share/fonts/a.ttf", {}},
        {"2000-1000 r--p 00000000 08:01 1 /usr/share/fonts/a.ttf", {}},
        {"2000 r--p 00000000 08:01 1 /usr/share/fonts/a.ttf", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IdleMemory::fontFileMappings(QByteArray(c.line)), c.expected) << c.line;
    }
}

TEST(IdleMemory, AWholeListingGivesEveryFontMappingInOrder)
{
    // The anonymous rw-p line starts at 7f100000, exactly where b.otf ends. It must neither
    // lengthen that range nor stop the scan before c.ttc.
    const QByteArray maps = "55d0c000-55d0d000 r--p 00000000 08:01 9 /usr/bin/voxmere\n"
                            "7f000000-7f100000 r--p 00000000 08:01 2 /usr/share/fonts/b.otf\n"
                            "7f100000-7f101000 rw-p 00000000 00:00 0 \n"
                            "7f200000-7f300000 r--p 00000000 08:01 3 /usr/share/fonts/c.ttc\n";
    EXPECT_EQ(IdleMemory::fontFileMappings(maps),
              (std::vector<Range>{{0x7f000000, 0x7f100000}, {0x7f200000, 0x7f300000}}));
}

// One mapping of an smaps listing each (its line and the counters that matter), and whether its
// pages may be let go: only code of a library that was never written to.
TEST(IdleMemory, OnlyCleanCodeOfSharedLibrariesIsLetGo)
{
    struct Case {
        const char* entry;
        std::vector<Range> expected;
    };
    const Case cases[] = {
        {"7f10a000-7f20c000 r-xp 00022000 08:01 1234 /usr/lib/x86_64-linux-gnu/libcrypto.so.3\n"
         "Rss: 1200 kB\nAnonymous: 0 kB\nVmFlags: rd ex mr mw me sd\n",
         {{0x7f10a000, 0x7f20c000}}},
        {"1000-2000 r-xp 00000000 08:01 1 /usr/lib/x86_64-linux-gnu/qt6/plugins/tls/libqopensslbackend.so\n"
         "Anonymous: 0 kB\n",
         {{0x1000, 0x2000}}},
        // A page of it was written (a debugger's breakpoint): that copy exists nowhere else.
        {"1000-2000 r-xp 00000000 08:01 1 /usr/lib/libQt6Core.so.6\nAnonymous: 4 kB\n", {}},
        // Relocated read-only data, writable data, the program's own code, files that are not
        // libraries, a replaced library, a path with a space, memory of no file.
        {"1000-2000 r--p 00000000 08:01 1 /usr/lib/libQt6Core.so.6\nAnonymous: 0 kB\n", {}},
        {"1000-2000 rw-p 00000000 08:01 1 /usr/lib/libQt6Core.so.6\nAnonymous: 0 kB\n", {}},
        {"1000-2000 r-xp 00000000 08:01 1 /usr/bin/voxmere\nAnonymous: 0 kB\n", {}},
        {"1000-2000 r-xp 00000000 08:01 1 /usr/share/fonts/a.ttf\nAnonymous: 0 kB\n", {}},
        {"1000-2000 r-xp 00000000 08:01 1 /usr/lib/libssl.so.3 (deleted)\nAnonymous: 0 kB\n", {}},
        {"1000-2000 r-xp 00000000 08:01 1 /opt/my app/libx.so\nAnonymous: 0 kB\n", {}},
        {"1000-2000 r-xp 00000000 00:00 0 \nAnonymous: 0 kB\n", {}},
        {"1000-2000 r-xp 00000000 00:00 0 [vdso]\nAnonymous: 0 kB\n", {}},
        // No counter to go by, garbled bounds.
        {"1000-2000 r-xp 00000000 08:01 1 /usr/lib/libssl.so.3\nRss: 4 kB\n", {}},
        {"2000-1000 r-xp 00000000 08:01 1 /usr/lib/libssl.so.3\nAnonymous: 0 kB\n", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IdleMemory::libraryCodeMappings(QByteArray(c.entry)), c.expected) << c.entry;
    }
}

TEST(IdleMemory, EachMappingIsJudgedByItsOwnCounters)
{
    // The written library comes between two clean ones: its counter must not leak to its neighbours.
    const QByteArray smaps = "1000-2000 r-xp 00000000 08:01 1 /usr/lib/liba.so.1\nAnonymous: 0 kB\n"
                             "2000-3000 r-xp 00000000 08:01 2 /usr/lib/libb.so.1\nAnonymous: 8 kB\n"
                             "3000-4000 r--p 00000000 08:01 2 /usr/lib/libb.so.1\nAnonymous: 0 kB\n"
                             "4000-5000 r-xp 00000000 08:01 3 /usr/lib/libc.so.6\nAnonymous: 0 kB\n";
    EXPECT_EQ(IdleMemory::libraryCodeMappings(smaps), (std::vector<Range>{{0x1000, 0x2000}, {0x4000, 0x5000}}));
}

} // namespace
