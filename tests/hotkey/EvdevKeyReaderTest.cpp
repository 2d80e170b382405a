// The evdev reader fed with input_event records through a pipe, alone and inside the monitor.
#include "hotkey/EvdevKeyReader.h"

#include "app/CompositeHotkeySource.h"
#include "hotkey/EvdevKeyboardSource.h"
#include "hotkey/FakeKeySources.h"
#include "hotkey/HotkeyMonitor.h"
#include "support/fakes/RecordingDiagnosticLog.h"
#include "x11/EvdevKeyboards.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Builds one kernel input record; the fields not given as arguments stay zero.
input_event record(unsigned short type, unsigned short code, int value)
{
    // The braces zero the timestamp as well, so no test depends on a clock value.
    input_event event{};
    event.type = type;
    event.code = code;
    event.value = value;
    return event;
}

// One key change as a group of three records: scan code, key, closing report. In evdev a key value
// of 1 is a press, 0 a release and 2 an autorepeat. The scan code is the same whatever key is
// asked for, so only the EV_KEY record tells the keys apart.
std::vector<input_event> keyWithReport(unsigned short code, int value)
{
    return {record(EV_MSC, MSC_SCAN, 0x700e7), record(EV_KEY, code, value), record(EV_SYN, SYN_REPORT, 0)};
}

// Owns both ends of a pipe until the read end is taken. A descriptor of -1 marks an end that is no
// longer held here, which keeps it from being closed twice.
class Pipe {
public:
    Pipe() { EXPECT_EQ(::pipe(m_fds), 0); }
    ~Pipe()
    {
        closeWriteEnd();
        if (m_fds[0] >= 0) {
            ::close(m_fds[0]);
        }
    }
    // The reader takes the read end over.
    int takeReadEnd()
    {
        const int fd = m_fds[0];
        // Forgotten here because the new owner closes it. Closing the same number again could hit
        // an unrelated file that was given it in the meantime.
        m_fds[0] = -1;
        return fd;
    }
    // Writer and reader share one thread, so a write that filled the pipe would block for good.
    // The batches here are far smaller: the largest is 18 records, 432 bytes at 24 bytes each. A
    // failed assertion leaves only this helper, and the calling test goes on.
    void write(const void* data, std::size_t size) { ASSERT_EQ(::write(m_fds[1], data, size), ssize_t(size)); }
    void write(const std::vector<input_event>& records) { write(records.data(), records.size() * sizeof(input_event)); }
    // Closing the only write end is how a test produces end of file. A second call does nothing,
    // so the destructor may follow a test that has already closed it.
    void closeWriteEnd()
    {
        if (m_fds[1] >= 0) {
            ::close(m_fds[1]);
            m_fds[1] = -1;
        }
    }

private:
    int m_fds[2] = {-1, -1};
};

class EvdevKeyReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The callback appends to the list and does nothing else, so the tests compare the exact
        // order and number of changes.
        m_reader = std::make_unique<EvdevKeyReader>(m_pipe.takeReadEnd(), KEY_RIGHTMETA,
                                                    [this](bool isDown) { m_changes.push_back(isDown); });
    }
    // Lets the socket notifier see what was written.
    void settle(std::size_t expectedChanges)
    {
        // Returns as soon as enough changes have arrived, or fails after two seconds. It checks a
        // minimum only; a surplus change is caught by the exact comparison in the test.
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_changes.size() >= expectedChanges; }, 2000));
        // One more round of events gives a surplus change the chance to show up before the test
        // compares.
        QCoreApplication::processEvents();
    }

    // Declared before the reader and so destroyed after it: the write end stays open until the
    // reader is gone, unless a test closes it.
    Pipe m_pipe;
    std::unique_ptr<EvdevKeyReader> m_reader;
    // True for a press, false for a release, in order of arrival.
    std::vector<bool> m_changes;
};

TEST_F(EvdevKeyReaderTest, ReportsPressAndReleaseOfTheWatchedKeyOnly)
{
    std::vector<input_event> records = keyWithReport(KEY_RIGHTALT, 1);
    // Six groups go in and two changes come out. The right Alt and A presses belong to other keys,
    // and the two groups with value 2 are repeats of a key already down.
    for (const auto& list :
         {keyWithReport(KEY_RIGHTMETA, 1), keyWithReport(KEY_RIGHTMETA, 2), keyWithReport(KEY_RIGHTMETA, 2),
          keyWithReport(KEY_A, 1), keyWithReport(KEY_RIGHTMETA, 0)}) {
        records.insert(records.end(), list.begin(), list.end());
    }
    m_pipe.write(records);
    settle(2);
    EXPECT_EQ(m_changes, (std::vector<bool>{true, false}));
}

TEST_F(EvdevKeyReaderTest, RecordsSplitAcrossWritesAreJoined)
{
    const std::vector<input_event> press = keyWithReport(KEY_RIGHTMETA, 1);
    const auto* bytes = reinterpret_cast<const char*>(press.data());
    const std::size_t size = press.size() * sizeof(input_event);
    // With 24-byte records the three writes carry 5, 27 and 40 of the 72 bytes. After the second,
    // 32 bytes are in: the whole scan code record and 8 bytes of the key record, so no change may
    // be reported yet.
    m_pipe.write(bytes, 5);
    // The reader has to run between the writes. Without this the pieces would join up in the pipe
    // and arrive as one.
    QCoreApplication::processEvents();
    m_pipe.write(bytes + 5, sizeof(input_event) + 3);
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_changes.empty());
    m_pipe.write(bytes + 8 + sizeof(input_event), size - 8 - sizeof(input_event));
    settle(1);
    EXPECT_EQ(m_changes, std::vector<bool>{true});
}

TEST_F(EvdevKeyReaderTest, NonsenseRecordsAreIgnored)
{
    // Key values outside 0 to 2, an unknown type, an unknown key code, and the watched code number
    // under another event type.
    std::vector<input_event> records{record(EV_KEY, KEY_RIGHTMETA, 7), record(EV_KEY, KEY_RIGHTMETA, -1),
                                     record(0xFFFF, 0xFFFF, 1), record(EV_KEY, 0xFFFF, 1),
                                     record(EV_REL, KEY_RIGHTMETA, 1)};
    // The valid release comes last and serves as a marker: once it is reported, the records before
    // it have been read. It also shows that a release is passed on without a press before it.
    const std::vector<input_event> release = keyWithReport(KEY_RIGHTMETA, 0);
    records.insert(records.end(), release.begin(), release.end());
    m_pipe.write(records);
    settle(1);
    EXPECT_EQ(m_changes, std::vector<bool>{false});
}

TEST_F(EvdevKeyReaderTest, RecordsAfterDroppedEventsUpToTheNextReportAreSkipped)
{
    // A pipe cannot say the key state, so nothing is made up after the drop either.
    std::vector<input_event> records{record(EV_SYN, SYN_DROPPED, 0), record(EV_KEY, KEY_RIGHTMETA, 1),
                                     record(EV_SYN, SYN_REPORT, 0)};
    // The SYN_REPORT above ends the skipping, so this second press is read as usual and gives the
    // single change expected.
    const std::vector<input_event> press = keyWithReport(KEY_RIGHTMETA, 1);
    records.insert(records.end(), press.begin(), press.end());
    m_pipe.write(records);
    settle(1);
    EXPECT_EQ(m_changes, std::vector<bool>{true});
}

TEST_F(EvdevKeyReaderTest, EndOfFileStopsReadingWithAPartialRecordPending)
{
    const input_event press = record(EV_KEY, KEY_RIGHTMETA, 1);
    // Half a record, 12 of 24 bytes, which can never be completed once the write end is closed.
    m_pipe.write(&press, sizeof(press) / 2);
    m_pipe.closeWriteEnd();
    // No key change is due here, so the wait is on the reader's own state instead of settle().
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_reader->isReading(); }, 2000));
    EXPECT_FALSE(m_reader->isReading());
    EXPECT_TRUE(m_changes.empty());
}

TEST_F(EvdevKeyReaderTest, AKeyboardThatGoesAwayWhileTheKeyIsDownLetsItGo)
{
    // Unplugged in the middle of a hold: its release will never be read, so it is reported as the
    // device goes. A key that was up stays quiet.
    m_pipe.write(keyWithReport(KEY_RIGHTMETA, 1));
    // The press must have been reported before the pipe closes, so that the key counts as down
    // when the end of file arrives.
    settle(1);
    m_pipe.closeWriteEnd();
    // No release record was written; the second change comes from the end of file alone.
    settle(2);
    EXPECT_FALSE(m_reader->isReading());
    EXPECT_EQ(m_changes, (std::vector<bool>{true, false}));
}

TEST(EvdevKeyboards, FilesThatAreNotInputDevicesAreNotKeyboards)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // An empty directory gives -ENODEV, the same status as the missing one at the end of this
    // test.
    EXPECT_EQ(EvdevKeyboards::openWithKey(KEY_RIGHTMETA, dir.path()).status, -ENODEV);
    QFile file(dir.filePath(QStringLiteral("event0")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Named like a device node, readable and four whole records long, so neither its name nor its
    // size rules the file out; it just is no input device.
    file.write(QByteArray(sizeof(input_event) * 4, 'x'));
    file.close();
    const EvdevKeyboards::OpenResult result = EvdevKeyboards::openWithKey(KEY_RIGHTMETA, dir.path());
    EXPECT_TRUE(result.fds.empty());
    // Only failure is required here, not a particular error code.
    EXPECT_NE(result.status, 0);
    EXPECT_FALSE(EvdevKeyboards::hasReadableKeyboard(dir.path()));
    EXPECT_EQ(EvdevKeyboards::openWithKey(KEY_RIGHTMETA, dir.filePath(QStringLiteral("missing"))).status, -ENODEV);
}

// keyCode is what the opener must be asked for, and rawValue the key's name as the log lines spell
// it.
struct MonitorCase {
    const char* name;
    HotkeyChoice choice;
    unsigned short keyCode;
    const char* rawValue;
};

class EvdevInMonitor : public ::testing::TestWithParam<MonitorCase> {};

TEST_P(EvdevInMonitor, PipeRecordsBecomeCallbacksAndLogLines)
{
    const MonitorCase& c = GetParam();
    Pipe pipe;
    // Taken out of the pipe before the opener hands it on, so that Pipe does not close it as well.
    const int readEnd = pipe.takeReadEnd();
    int askedFor = -1;
    auto opener = [readEnd, &askedFor](int keyCode) {
        askedFor = keyCode;
        return EvdevKeyboards::OpenResult{0, {readEnd}};
    };
    auto global = std::make_unique<FakeGlobalKeySource>();
    // The fake's open() now returns false, so the callbacks below have to come from the evdev
    // records.
    global->displayPresent = false;
    RecordingDiagnosticLog log;
    HotkeyMonitor monitor(log, std::move(global), std::make_unique<EvdevKeyboardSource>(opener));
    // Declared after the monitor, so it is destroyed while the monitor still exists.
    CompositeHotkeySource hotkey;
    hotkey.addKeyboard(monitor);
    QStringList callbacks;
    hotkey.setCallbacks({[&] { callbacks.append(QStringLiteral("pressed")); },
                         [&] { callbacks.append(QStringLiteral("released")); },
                         {}});
    hotkey.start(c.choice);
    // Checked without running the event loop, so the keyboard has to be opened within start()
    // itself.
    EXPECT_EQ(askedFor, c.keyCode);

    std::vector<input_event> records = keyWithReport(c.keyCode, 1);
    // A repeat sits between press and release; it must add neither a callback nor a log line.
    for (const auto& list : {keyWithReport(c.keyCode, 2), keyWithReport(c.keyCode, 0)}) {
        records.insert(records.end(), list.begin(), list.end());
    }
    pipe.write(records);
    EXPECT_TRUE(QTest::qWaitFor([&] { return callbacks.size() >= 2; }, 2000));
    EXPECT_EQ(callbacks, (QStringList{QStringLiteral("pressed"), QStringLiteral("released")}));
    const QString raw = QString::fromLatin1(c.rawValue);
    // The list is exact: the status 0 given by the opener, then one line for each of the two
    // changes.
    EXPECT_EQ(
        log.linesStartingWith(QStringLiteral("raw HID")),
        (QStringList{QStringLiteral("raw HID monitor open result=0"), QStringLiteral("raw HID %1 isDown=true").arg(raw),
                     QStringLiteral("raw HID %1 isDown=false").arg(raw)}));
}

INSTANTIATE_TEST_SUITE_P(
    Choices, EvdevInMonitor,
    ::testing::Values(MonitorCase{"RightSuper", HotkeyChoice::RightSuper, KEY_RIGHTMETA, "rightCommand"},
                      MonitorCase{"RightAlt", HotkeyChoice::RightAlt, KEY_RIGHTALT, "rightOption"}),
    [](const ::testing::TestParamInfo<MonitorCase>& testCase) { return std::string(testCase.param.name); });

TEST(EvdevInMonitorChords, ChordsDoNotOpenTheKeyboards)
{
    bool opened = false;
    auto global = std::make_unique<FakeGlobalKeySource>();
    RecordingDiagnosticLog log;
    // The opener only notes that it was called. Its empty result does not matter, since any call
    // at all fails the test.
    HotkeyMonitor monitor(log, std::move(global), std::make_unique<EvdevKeyboardSource>([&](int) {
                              opened = true;
                              return EvdevKeyboards::OpenResult{};
                          }));
    monitor.start(HotkeyChoice::AltSpace);
    EXPECT_FALSE(opened);
    EXPECT_TRUE(log.linesStartingWith(QStringLiteral("raw HID")).isEmpty());
}

} // namespace
