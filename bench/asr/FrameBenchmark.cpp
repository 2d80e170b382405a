// The cost of one 200 ms audio chunk on its way out (gzip + framing) beside zlib's own deflate of
// the same bytes at the same settings, and of reading a typical result frame on the way in.

#include "asr/RecognitionFrames.h"
#include "asr/RecognitionPayloads.h"

#include <array>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstring>
#include <zlib.h>

namespace {

// Measures what the frame format costs per 200 ms audio chunk and per received result. bareDeflate
// and audioFrame compress identical, reproducible PCM, so the gap between their times is what
// encodeFrame adds to plain zlib work. resultFrame goes the other way: typicalResultFrame
// assembles a compressed reply once, outside the timed loop, and each iteration decodes it and
// extracts the transcript. Both directions carry this session id.
const QString sessionID = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");

// 200 ms of 16 kHz mono s16le that behaves like voiced speech for a compressor: a few harmonics
// of a drifting pitch under a syllable-rate envelope, plus a little noise.
QByteArray speechLikeChunk()
{
    // 3200 samples of two bytes fill the 6400 exactly; the loop writes every byte, so the buffer
    // may start uninitialized.
    QByteArray pcm(6400, Qt::Uninitialized);
    // The fixed seed gives every call the same bytes, which keeps the two compression benchmarks
    // comparable.
    quint32 noise = 12345;
    for (int i = 0; i < 3200; ++i) {
        const double t = i / 16000.0;
        const double pitch = 140.0 + 30.0 * std::sin(2 * M_PI * 3.0 * t);
        const double envelope = 0.55 + 0.45 * std::sin(2 * M_PI * 4.0 * t);
        double sample = 0;
        for (int harmonic = 1; harmonic <= 5; ++harmonic) {
            sample += std::sin(2 * M_PI * pitch * harmonic * t) / harmonic;
        }
        noise = noise * 1664525u + 1013904223u;
        const double hiss = (static_cast<int>(noise >> 16) - 32768) / 32768.0 * 0.02;
        // The harmonics sum to at most 1 + 1/2 + 1/3 + 1/4 + 1/5 = 2.283, so the peak is (2.283 *
        // 0.35 + 0.02) * 0.8 * 32767, about 21 470, and the cast to qint16 cannot overflow.
        const auto value = static_cast<qint16>(std::lround((sample * 0.35 * envelope + hiss) * 32767.0 * 0.8));
        pcm[2 * i] = static_cast<char>(value & 0xFF);
        pcm[2 * i + 1] = static_cast<char>((value >> 8) & 0xFF);
    }
    return pcm;
}

void bareDeflate(benchmark::State& state)
{
    const QByteArray pcm = speechLikeChunk();
    std::array<Bytef, 16384> out{};
    for (auto _ : state) {
        z_stream stream;
        // Zeroed allocator fields make zlib use its default allocator; deflateInit2 reads them.
        std::memset(&stream, 0, sizeof stream);
        // Window bits 31 are 15 + 16: a 32 KB window with a gzip wrapper instead of a zlib one.
        deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(pcm.constData()));
        stream.avail_in = static_cast<uInt>(pcm.size());
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        deflate(&stream, Z_FINISH);
        benchmark::DoNotOptimize(stream.total_out);
        // Frees the state deflateInit2 allocated in this iteration; set-up and teardown are both
        // part of the measured time.
        deflateEnd(&stream);
    }
    state.SetBytesProcessed(state.iterations() * pcm.size());
}
BENCHMARK(bareDeflate)->Name("BareDeflate/6400B");

void audioFrame(benchmark::State& state)
{
    const QByteArray pcm = speechLikeChunk();
    qsizetype size = 0;
    for (auto _ : state) {
        const EncodedFrame frame =
            RecognitionFrames::encodeFrame(RecognitionFrames::messageTypeAudio, RecognitionEvent::taskRequest,
                                           sessionID, RecognitionFrames::serializationNone, pcm);
        size = std::get<QByteArray>(frame).size();
        benchmark::DoNotOptimize(size);
    }
    state.counters["frameBytes"] = static_cast<double>(size);
    // Throughput counts PCM bytes going in, as in bareDeflate, not the smaller frame coming out.
    state.SetBytesProcessed(state.iterations() * pcm.size());
}
BENCHMARK(audioFrame)->Name("AudioFrame/6400B");

QByteArray typicalResultFrame()
{
    QString utterances;
    for (int i = 0; i < 6; ++i) {
        if (i > 0) {
            utterances += QLatin1Char(',');
        }
        // For i = 2 this gives 4800 to 7100 ms; the last utterance ends at 14300, inside the
        // stated duration of 14400.
        utterances +=
            QStringLiteral(
                R"({"definite":true,"start_time":%1,"end_time":%2,"text":"今天下午三点我们在会议室讨论第%3季度的产品计划。"})")
                .arg(i * 2400)
                .arg(i * 2400 + 2300)
                .arg(i + 1);
    }
    const QByteArray document =
        QStringLiteral(
            R"({"audio_info":{"duration":14400},"result":{"additions":{"log_id":"20261216"},"utterances":[%1]}})")
            .arg(utterances)
            .toUtf8();
    const QByteArray compressed = GzipCodec::zlibTransform(document, false).bytes;
    QByteArray frame = QByteArray::fromHex("11941100");
    RecognitionFrames::appendUInt32(frame, 451);
    // The id is plain ASCII, so its QString length equals its UTF-8 byte count, 36.
    RecognitionFrames::appendUInt32(frame, static_cast<quint32>(sessionID.size()));
    frame += sessionID.toUtf8();
    RecognitionFrames::appendUInt32(frame, static_cast<quint32>(compressed.size()));
    frame += compressed;
    return frame;
}

void resultFrame(benchmark::State& state)
{
    const QByteArray frame = typicalResultFrame();
    for (auto _ : state) {
        const DecodedFrame decoded = RecognitionFrames::decode(frame);
        const QString text = RecognitionPayloads::extractTranscript(*std::get<EventResponse>(decoded).payload);
        benchmark::DoNotOptimize(text.size());
    }
    state.counters["frameBytes"] = static_cast<double>(frame.size());
}
BENCHMARK(resultFrame)->Name("ResultFrame/decode+transcript");

} // namespace
