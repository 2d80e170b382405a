#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <vector>

// Hands memory back to the system once the program has gone quiet (its main window released):
// the fonts and pictures cached for drawing, heap freed by the window's widgets, and the pages of
// font files the window drew with. Text drawn afterwards loads its fonts again.
namespace IdleMemory {

struct Range {
    quintptr start = 0;
    quintptr end = 0;

    bool operator==(const Range&) const = default;
};

// The read-only mappings of font files in a /proc/<pid>/maps listing. Qt keeps the fonts it drew
// with open, and the pages of their files that were read stay counted against the program; they
// are clean copies of files on disk, so letting them go costs a page fault the next time a glyph
// is drawn, not a read. Writable mappings and anything else are left alone.
std::vector<Range> fontFileMappings(const QByteArray& maps);

// The code of shared libraries in a /proc/<pid>/smaps listing: mappings "r-xp" of a library file
// none of whose pages was ever written (Anonymous: 0 kB). A dictation runs code the idle program
// never needs (TLS, text shaping, drawing); its pages are clean copies of the file and stay in the
// page cache, so letting them go costs a minor fault the next time that code runs. Read-only data
// of a library ("r--p") is left alone: its relocated pages exist nowhere else.
std::vector<Range> libraryCodeMappings(const QByteArray& smaps);

// The font engines Qt holds; the font files stay mapped only while an engine uses them.
void dropFontEngines();

void giveBack();

} // namespace IdleMemory
