#include "SoundServerFixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QTest>
#include <atomic>
#include <optional>

namespace {

QString runPactl(const QStringList& arguments, bool* ok = nullptr)
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), arguments);
    const bool finished = pactl.waitForFinished(10000);
    if (ok != nullptr) {
        *ok = finished && pactl.exitStatus() == QProcess::NormalExit && pactl.exitCode() == 0;
    }
    return QString::fromUtf8(pactl.readAllStandardOutput()).trimmed();
}

QString uniqueSinkName()
{
    static std::atomic<int> counter{0};
    return QStringLiteral("voxmere_audio_test_%1_%2").arg(QCoreApplication::applicationPid()).arg(counter++);
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace

TestSink::TestSink(unsigned rate, unsigned channels, const QString& description)
    : m_sinkName(uniqueSinkName())
    , m_rate(rate)
    , m_channels(channels)
{
    bool ok = false;
    const QString index = runPactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                    QStringLiteral("sink_name=") + m_sinkName, QStringLiteral("rate=%1").arg(rate),
                                    QStringLiteral("channels=%1").arg(channels)},
                                   &ok);
    if (!ok) {
        return;
    }
    m_module = index.toInt(&ok);
    if (!ok) {
        m_module = -1;
        return;
    }
    // Held suspended until its readers are connected: a null sink that starts running alone renders
    // its first two seconds in one block, and nothing played meanwhile is heard before it ends. The
    // silent stream runs at the sink's own format, so resuming leaves the sink's rate alone.
    runPactl({QStringLiteral("suspend-sink"), m_sinkName, QStringLiteral("1")});
    // The microphone is a source of its own on the sink's monitor, as on the desktop: a reader of
    // it keeps the null sink rendering in short blocks, so audio flows at once.
    QStringList sourceArguments{QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                                QStringLiteral("master=") + m_sinkName + QStringLiteral(".monitor"),
                                QStringLiteral("source_name=") + sourceName()};
    if (!description.isEmpty()) {
        sourceArguments.append(QStringLiteral("source_properties='device.description=\"%1\"'").arg(description));
    }
    const QString sourceIndex = runPactl(sourceArguments, &ok);
    m_sourceModule = ok ? sourceIndex.toInt(&ok) : -1;
    if (!ok) {
        m_sourceModule = -1;
        remove();
        return;
    }
    m_keepAlive.start(QStringLiteral("pacat"),
                      {QStringLiteral("--playback"), QStringLiteral("--device=") + m_sinkName,
                       QStringLiteral("--latency-msec=20"), QStringLiteral("--raw"),
                       QStringLiteral("--rate=%1").arg(rate), QStringLiteral("--channels=%1").arg(channels),
                       QStringLiteral("--format=s16le"), QStringLiteral("/dev/zero")});
    m_keepAlive.waitForStarted(5000);
    // The silent stream is running once the server lists it on our sink.
    QString sinkIndex;
    for (const QString& line : runPactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")})
                                   .split(QLatin1Char('\n'))) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() > 1 && fields[1] == m_sinkName) {
            sinkIndex = fields[0];
        }
    }
    waitFor(
        [&sinkIndex] {
            for (const QString& line :
                 runPactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")})
                     .split(QLatin1Char('\n'))) {
                const QStringList fields = line.split(QLatin1Char('\t'));
                if (fields.size() > 1 && fields[1] == sinkIndex) {
                    return true;
                }
            }
            return false;
        },
        std::chrono::milliseconds(3000));
    runPactl({QStringLiteral("suspend-sink"), m_sinkName, QStringLiteral("0")});
}

TestSink::~TestSink()
{
    remove();
}

bool TestSink::remove()
{
    if (m_keepAlive.state() != QProcess::NotRunning) {
        m_keepAlive.kill();
        m_keepAlive.waitForFinished(5000);
    }
    bool ok = m_module >= 0;
    for (int* module : {&m_sourceModule, &m_module}) {
        if (*module >= 0) {
            bool unloaded = false;
            runPactl({QStringLiteral("unload-module"), QString::number(*module)}, &unloaded);
            ok = ok && unloaded;
            *module = -1;
        }
    }
    return ok;
}

bool TestSink::play(const QByteArray& wav) const
{
    return playInto(m_sinkName, wav);
}

bool playInto(const QString& sink, const QByteArray& wav)
{
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/voxmere-audio-XXXXXX.wav"));
    if (!file.open() || file.write(wav) != wav.size() || !file.flush()) {
        return false;
    }
    QProcess paplay;
    paplay.start(QStringLiteral("paplay"), {QStringLiteral("--device=") + sink, file.fileName()});
    return paplay.waitForFinished(20000) && paplay.exitStatus() == QProcess::NormalExit && paplay.exitCode() == 0;
}

SourcelessSoundServer::SourcelessSoundServer()
{
    if (m_dir.isValid()) {
        m_socket = m_dir.filePath(QStringLiteral("native"));
        start();
    }
}

bool SourcelessSoundServer::start()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Its own runtime and home folders, so it neither meets the desktop's server nor its cookie.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
    environment.insert(QStringLiteral("HOME"), m_dir.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
    environment.remove(QStringLiteral("PULSE_SERVER"));
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    m_server.setProcessEnvironment(environment);
    m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_server.start(QStringLiteral("pulseaudio"),
                   {QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                    QStringLiteral("--disallow-exit"), QStringLiteral("-n"), QStringLiteral("--use-pid-file=no"),
                    QStringLiteral("--disable-shm=yes"), QStringLiteral("--log-level=error"),
                    QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=") + m_socket});
    m_ready = m_server.waitForStarted(5000) &&
              waitFor([this] { return QFileInfo::exists(m_socket) && pactl({QStringLiteral("info")}); },
                      std::chrono::milliseconds(10000));
    return m_ready;
}

SourcelessSoundServer::~SourcelessSoundServer()
{
    stop();
}

void SourcelessSoundServer::stop()
{
    m_ready = false;
    if (m_server.state() != QProcess::NotRunning) {
        m_server.terminate();
        if (!m_server.waitForFinished(5000)) {
            m_server.kill();
            m_server.waitForFinished(5000);
        }
    }
}

bool SourcelessSoundServer::pactl(const QStringList& arguments) const
{
    bool ok = false;
    runPactl(QStringList{QStringLiteral("-s"), address()} + arguments, &ok);
    return ok;
}

SilentSocket::SilentSocket()
{
    if (m_dir.isValid()) {
        m_server.listen(m_dir.filePath(QStringLiteral("native")));
    }
}

std::function<void(const QByteArray&)> ChunkLog::receiver()
{
    return [this](const QByteArray& bytes) {
        const std::lock_guard guard(m_lock);
        m_entries.append(Entry{bytes, std::this_thread::get_id() == m_owner});
    };
}

QList<ChunkLog::Entry> ChunkLog::entries() const
{
    const std::lock_guard guard(m_lock);
    return m_entries;
}

QByteArray ChunkLog::joined() const
{
    QByteArray all;
    for (const Entry& entry : entries()) {
        all.append(entry.bytes);
    }
    return all;
}

qsizetype ChunkLog::byteCount() const
{
    return joined().size();
}

bool ChunkLog::waitForBytes(qsizetype bytes, std::chrono::milliseconds limit) const
{
    return waitFor([this, bytes] { return byteCount() >= bytes; }, limit);
}

ErrorDescription startAndWaitForAnswer(Recorder& recorder, std::chrono::milliseconds limit)
{
    std::optional<ErrorDescription> answer;
    recorder.start([&answer](const ErrorDescription& error) { answer = error; });
    if (!QTest::qWaitFor([&answer] { return answer.has_value(); }, static_cast<int>(limit.count()))) {
        return QStringLiteral("no answer");
    }
    return *answer;
}
