// The mixer and the streamed sounds:
//   BM_MixerOffline: 60 s of 32 static voices and 4 streamed Ogg files at mixed pitch and pan,
//     rendered without a device; cpu_share is the process CPU time (refill jobs included) over
//     the audio time, in percent of one core.
//   BM_StartLatency: from play to the first pass of the SDL device's mixer that mixes the
//     voice, p50 and p99 over 200 plays; plus_buffer adds the device buffer's duration.
//   BM_BusyMainThread: 4 streams start at once on the SDL device while the calling thread is
//     busy for 200 ms; underruns counts refills that found the play cursor in a block not yet
//     filled (must be 0).
//   BM_OggBlockDecode: decoding one block (3/8 s) of a 44100 Hz stereo Ogg stream.
#include "fixtures/soundwriters.h"
#include "fixtures/scratchdir.h"
#include "media/dsound/mixer.h"
#include "media/dsound/oggfilereader.h"
#include "media/dsound/soundbuffer.h"
#include "media/dsound/sounddevice.h"
#include "media/dsound/wavfile.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace quaven::fixtures;

// Sound files written once into a temporary directory.
struct Files {
    Files() {
        for (int i = 0; i < 4; ++i) {
            const std::string bytes =
                oggVorbis(toneSamples(44100 * 20, 2, 44100, 220.0 * (i + 1)), 2, 44100);
            oggs.push_back(write("stream" + std::to_string(i) + ".ogg", bytes));
        }
        for (int i = 0; i < 4; ++i) {
            wavs.push_back(write(
                "se" + std::to_string(i) + ".wav",
                pcmWave(toneSamples(44100 * 2, i % 2 + 1, 22050 * (i % 2 + 1), 300.0 + 50 * i),
                        i % 2 + 1, 22050 * (i % 2 + 1))));
        }
    }
    std::string write(const std::string& name, const std::string& bytes) {
        return dir.write(name, bytes);
    }
    ScratchDir dir{"bench-audio"};
    std::vector<std::string> oggs;
    std::vector<std::string> wavs;
};

Files& files() {
    static Files f;
    return f;
}

double processCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

struct Scene {
    std::vector<std::unique_ptr<kelp::dsound::StaticSoundBuffer>> statics;
    std::vector<std::unique_ptr<kelp::dsound::StreamSoundBuffer>> streams;

    void build(const std::shared_ptr<kelp::dsound::Mixer>& mixer, int staticVoices) {
        Files& f = files();
        for (int i = 0; i < staticVoices; ++i) {
            kelp::dsound::PlainWavFileReader reader;
            reader.open(f.wavs[i % f.wavs.size()]);
            auto buffer = std::make_unique<kelp::dsound::StaticSoundBuffer>();
            if (!buffer->create(mixer, reader)) {
                continue;
            }
            buffer->setFrequency((i * 2749) % 24001 - 12000);
            buffer->setPan((i * 1931) % 20001 - 10000);
            buffer->setVolume(-(i * 97) % 2000);
            statics.push_back(std::move(buffer));
        }
        for (const std::string& path : f.oggs) {
            auto reader = std::make_shared<kelp::dsound::OggFileReader>();
            reader->open(path);
            auto stream = std::make_unique<kelp::dsound::StreamSoundBuffer>();
            if (!stream->create(mixer, reader)) {
                continue;
            }
            stream->setFrequency(static_cast<std::int32_t>(streams.size()) * 4000 - 6000);
            stream->setPan(static_cast<std::int32_t>(streams.size()) * 5000 - 7500);
            streams.push_back(std::move(stream));
        }
    }
    void playAll() {
        for (auto& s : statics) {
            s->setPosition(0);
            s->play();
        }
        for (auto& s : streams) {
            s->playFromStart();
        }
    }
    // Static voices that ended are started again, so that 32 play all the time.
    void keepPlaying() {
        for (auto& s : statics) {
            if (!s->isPlaying()) {
                s->playFromStart();
            }
        }
    }
    std::uint32_t underruns() const {
        std::uint32_t n = 0;
        for (const auto& s : streams) {
            n += s->underruns();
        }
        return n;
    }
};

void BM_MixerOffline(benchmark::State& state) {
    auto mixer = kelp::dsound::Mixer::create();
    Scene scene;
    scene.build(mixer, 32);
    std::vector<std::int16_t> out(2 * 44100);
    double cpu = 0;
    double audio = 0;
    for (auto _ : state) {
        scene.playAll();
        const double start = processCpuSeconds();
        for (int second = 0; second < 60; ++second) {
            mixer->renderSettled(out.data(), 44100);
            scene.keepPlaying();
        }
        cpu += processCpuSeconds() - start;
        audio += 60.0;
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["cpu_share_percent"] = 100.0 * cpu / audio;
    state.counters["voices"] = double(scene.statics.size() + scene.streams.size());
    state.counters["underruns"] = scene.underruns();
}
BENCHMARK(BM_MixerOffline)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StartLatency(benchmark::State& state) {
    auto device = std::make_shared<kelp::dsound::SoundDeviceSdl>();
    if (!device->init()) {
        state.SkipWithError("no SDL audio device");
        return;
    }
    const auto& mixer = device->mixer();
    kelp::dsound::PlainWavFileReader reader;
    reader.open(files().wavs[0]);
    kelp::dsound::StaticSoundBuffer buffer;
    buffer.create(mixer, reader);
    std::vector<double> ms;
    for (auto _ : state) {
        for (int i = 0; i < 200; ++i) {
            buffer.stop();
            buffer.playFromStart();
            while (buffer.voice()->startLatencyNs() == 0) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            ms.push_back(double(buffer.voice()->startLatencyNs()) / 1e6);
            // The next play starts at a random point of the device's cycle.
            std::this_thread::sleep_for(std::chrono::microseconds(1000 + (i * 7919) % 20000));
        }
    }
    buffer.stop();
    std::sort(ms.begin(), ms.end());
    const double bufferMs = 1000.0 * device->bufferFrames() / kelp::dsound::kOutputRate;
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[ms.size() * 99 / 100];
    state.counters["p99_plus_buffer_ms"] = ms[ms.size() * 99 / 100] + bufferMs;
}
BENCHMARK(BM_StartLatency)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BusyMainThread(benchmark::State& state) {
    auto device = std::make_shared<kelp::dsound::SoundDeviceSdl>();
    if (!device->init()) {
        state.SkipWithError("no SDL audio device");
        return;
    }
    Scene scene;
    scene.build(device->mixer(), 0);
    for (auto _ : state) {
        scene.playAll();
        // The main thread is busy for 200 ms (a decoder slice), then waits while the streams
        // go on for two more seconds.
        const auto busyUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        volatile std::uint64_t spin = 0;
        while (std::chrono::steady_clock::now() < busyUntil) {
            spin = spin + 1;
        }
        std::this_thread::sleep_for(std::chrono::seconds(2));
    }
    state.counters["underruns"] = scene.underruns();
}
BENCHMARK(BM_BusyMainThread)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OggBlockDecode(benchmark::State& state) {
    kelp::dsound::OggFileReader reader;
    reader.open(files().oggs[0]);
    std::vector<std::uint8_t> block(16538 * 4);
    for (auto _ : state) {
        std::size_t got = 0;
        reader.read(block.data(), block.size(), &got);
        if (got < block.size()) {
            reader.seek(0);
        }
        benchmark::DoNotOptimize(block.data());
    }
}
BENCHMARK(BM_OggBlockDecode)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
