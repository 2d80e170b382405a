// Start-up latency and CPU cost of recording: the time from start() to the first converted bytes,
// and the CPU seconds that capture and conversion spend per minute of audio.
#include "audio/AudioRecorder.h"
#include "audio/MonoResampler.h"
#include "audio/PulseCapture.h"

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <ctime>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double median(std::vector<double> values)
{
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Starts capture and waits for its outcome (a benchmark thread may wait; the program never does).
PulseCapture::Outcome startAndWait(PulseCapture& capture, PulseCapture::Request request)
{
    auto answer = std::make_shared<std::promise<PulseCapture::Outcome>>();
    std::future<PulseCapture::Outcome> outcome = answer->get_future();
    capture.start(std::move(request), [answer](const PulseCapture::Outcome& result) { answer->set_value(result); });
    if (outcome.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        capture.discard();
        return PulseCapture::Outcome{};
    }
    return outcome.get();
}

// Conversion alone: one minute of audio in the source's format, fed in 10 ms pieces as the
// sound server hands it over. The time per iteration is the CPU cost per minute of audio.
void resampleOneMinute(benchmark::State& state)
{
    const auto rate = static_cast<double>(state.range(0));
    const auto channels = static_cast<unsigned>(state.range(1));
    const auto piece = static_cast<std::size_t>(rate / 100.0);
    std::vector<float> input(piece * channels);
    for (std::size_t i = 0; i < input.size(); ++i) {
        input[i] = static_cast<float>((i * 7919 % 2000) / 2000.0 - 0.5) * 0.1f;
    }
    for (auto _ : state) {
        auto resampler = MonoResampler::create(rate, channels);
        std::size_t bytes = 0;
        for (int i = 0; i < 6000; ++i) {
            bytes += static_cast<std::size_t>(resampler->convert(input.data(), piece).size());
        }
        bytes += static_cast<std::size_t>(resampler->flush().size());
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(resampleOneMinute)
    ->Args({48000, 2})
    ->Args({44100, 2})
    ->Args({48000, 1})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

// The recorder's start-up path, step by step as start() takes it, until the resampler hands out
// its first bytes.
void startToFirstConvertedBytes(benchmark::State& state)
{
    std::vector<double> openMs;
    std::vector<double> streamMs;
    std::vector<double> firstDataMs;
    std::vector<double> firstBytesMs;
    for (auto _ : state) {
        const auto begin = Clock::now();
        SoundServerConnection connection;
        PulseCapture capture(connection);
        std::unique_ptr<MonoResampler> resampler;
        std::optional<Clock::time_point> opened;
        std::atomic<bool> converted{false};
        std::atomic<std::int64_t> firstBytesNs{0};
        std::atomic<std::int64_t> firstDataNs{0};
        PulseCapture::Request request;
        request.onFormat = [&](const PulseCapture::Format& format) {
            opened = Clock::now();
            resampler = MonoResampler::create(format.rate, format.channels);
            return resampler != nullptr;
        };
        request.onData = [&](const float* interleaved, std::size_t frames) {
            std::int64_t none = 0;
            firstDataNs.compare_exchange_strong(
                none, std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - begin).count());
            if (!resampler->convert(interleaved, frames).isEmpty() && !converted.exchange(true)) {
                firstBytesNs = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - begin).count();
            }
        };
        const PulseCapture::Outcome outcome = startAndWait(capture, std::move(request));
        if (outcome.kind == PulseCapture::Outcome::Kind::NoSource) {
            state.SkipWithError("no sound server or no default source");
            return;
        }
        if (outcome.kind != PulseCapture::Outcome::Kind::Recording || !opened) {
            state.SkipWithError("the record stream did not open");
            return;
        }
        const auto streaming = Clock::now();
        const auto deadline = Clock::now() + std::chrono::seconds(3);
        while (!converted && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        capture.stop();
        state.SetIterationTime(static_cast<double>(firstBytesNs.load()) / 1e9);
        if (!converted) {
            state.SkipWithError("no audio within 3 s");
            return;
        }
        openMs.push_back(std::chrono::duration<double, std::milli>(*opened - begin).count());
        streamMs.push_back(std::chrono::duration<double, std::milli>(streaming - begin).count());
        firstDataMs.push_back(static_cast<double>(firstDataNs.load()) / 1e6);
        firstBytesMs.push_back(static_cast<double>(firstBytesNs.load()) / 1e6);
    }
    // Medians of where the time goes: connected and source found; record stream open; first
    // samples from the server; first converted bytes (the rest is the resampler's filter delay).
    // The worst case shows a server that was not yet running in short blocks.
    state.counters["open_ms"] = median(openMs);
    state.counters["stream_ready_ms"] = median(streamMs);
    state.counters["first_samples_ms"] = median(firstDataMs);
    state.counters["first_bytes_ms"] = median(firstBytesMs);
    state.counters["first_bytes_max_ms"] =
        firstBytesMs.empty() ? 0.0 : *std::max_element(firstBytesMs.begin(), firstBytesMs.end());
}
BENCHMARK(startToFirstConvertedBytes)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// Through the recorder itself: start() until the first full 6400-byte chunk (200 ms of audio).
void startToFirstChunk(benchmark::State& state)
{
    for (auto _ : state) {
        SoundServerConnection connection;
        AudioRecorder recorder(connection);
        std::atomic<std::int64_t> firstChunkNs{0};
        const auto begin = Clock::now();
        recorder.setOnPCMChunk([&](const QByteArray&) {
            std::int64_t expected = 0;
            firstChunkNs.compare_exchange_strong(
                expected, std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - begin).count());
        });
        // Its answer is an event for a Qt event loop this benchmark does not run: the first chunk
        // tells that capture runs.
        recorder.start([](const ErrorDescription&) {});
        const auto deadline = Clock::now() + std::chrono::seconds(3);
        while (firstChunkNs == 0 && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        recorder.stop();
        recorder.takeLastRecordingPCM();
        if (firstChunkNs == 0) {
            state.SkipWithError("the recorder did not start");
            return;
        }
        state.SetIterationTime(static_cast<double>(firstChunkNs.load()) / 1e9);
    }
}
BENCHMARK(startToFirstChunk)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// A real recording of the default source; the process does nothing else meanwhile, so its CPU
// time is what capture and conversion cost. Reported per minute of recorded audio.
void captureCpuPerMinute(benchmark::State& state)
{
    const auto seconds = static_cast<double>(state.range(0));
    for (auto _ : state) {
        SoundServerConnection connection;
        AudioRecorder recorder(connection);
        std::atomic<std::size_t> bytes{0};
        recorder.setOnPCMChunk([&bytes](const QByteArray& chunk) { bytes += static_cast<std::size_t>(chunk.size()); });
        const double cpuBefore = processCpuSeconds();
        recorder.start([](const ErrorDescription&) {});
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        const double duration = recorder.stop();
        const double cpu = processCpuSeconds() - cpuBefore;
        recorder.takeLastRecordingPCM();
        if (bytes == 0) {
            state.SkipWithError("the recorder did not start");
            return;
        }
        const double audioSeconds = static_cast<double>(bytes.load()) / 32000.0;
        state.counters["audio_s"] = audioSeconds;
        state.counters["duration_s"] = duration;
        state.counters["cpu_s_per_audio_min"] = audioSeconds > 0.0 ? cpu * 60.0 / audioSeconds : 0.0;
    }
}
BENCHMARK(captureCpuPerMinute)->Arg(30)->Iterations(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

} // namespace

namespace {

// Delivery by the sound server alone, without conversion: the floor under the figure above.
void captureWithoutConversionCpuPerMinute(benchmark::State& state)
{
    const auto seconds = static_cast<double>(state.range(0));
    for (auto _ : state) {
        SoundServerConnection connection;
        PulseCapture capture(connection);
        std::atomic<std::size_t> deliveries{0};
        const double cpuBefore = processCpuSeconds();
        PulseCapture::Request request;
        request.onData = [&deliveries](const float*, std::size_t) { ++deliveries; };
        const PulseCapture::Outcome outcome = startAndWait(capture, std::move(request));
        if (outcome.kind != PulseCapture::Outcome::Kind::Recording) {
            state.SkipWithError(outcome.kind == PulseCapture::Outcome::Kind::NoSource
                                    ? "no sound server or no default source"
                                    : "the record stream did not open");
            return;
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        capture.stop();
        const double cpu = processCpuSeconds() - cpuBefore;
        state.counters["deliveries_per_s"] = static_cast<double>(deliveries.load()) / seconds;
        state.counters["cpu_s_per_audio_min"] = cpu * 60.0 / seconds;
    }
}
BENCHMARK(captureWithoutConversionCpuPerMinute)
    ->Arg(10)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

} // namespace

BENCHMARK_MAIN();
