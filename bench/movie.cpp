// Movie decoding into the frame pool:
//   BM_PlayerDecodeIntoFramePool: a 1280 x 720 MPEG-1 clip played by the movie graph at its
//     highest rate, so that every picture is due at once: the decode thread, the conversion to
//     BGR24 into pool buffers, the frame events and the graph's bookkeeping, until the end event.
//   BM_FfmpegDecodeAndConvert: the same clip decoded by the FFmpeg libraries and converted with
//     the same converter settings into one buffer, with no player code in between.
//   The ratio of the two is the player's overhead. Both report frames per second and the
//   process CPU time per frame (all threads), which a busy machine disturbs less than wall time.
//   BM_OpenToFirstFrame: from opening the clip and running it to the first frame's event on
//     the main thread.
#include "fixtures/moviewriter.h"
#include "fixtures/scratchdir.h"
#include "media/movie/memoryvideograph.h"
#include "platform/frame/messagepump.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kFrames = 100;

// The clip, written once into a temporary file.
struct Clip {
    Clip() {
        path = dir.file("clip.mpg");
        quaven::fixtures::MovieClipSpec spec;
        spec.width = 1280;
        spec.height = 720;
        spec.frames = kFrames;
        spec.gop = 12;
        spec.pattern = true;
        spec.audio = false; // the reference decodes pictures only
        spec.bitRate = 4000000;
        const std::string bytes = quaven::fixtures::movieClip(spec);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    quaven::fixtures::ScratchDir dir{"bench-movie"};
    std::string path;
};

const Clip& clip() {
    static Clip c;
    return c;
}

double processCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

class EndListener : public kelp::movie::MovieListener {
public:
    void movieStateChanged(const kelp::movie::MovieEvent&) override { ended = true; }
    void movieFrameUpdated(const kelp::movie::MovieEvent&) override { ++frames; }
    bool ended = false;
    int frames = 0;
};

void BM_PlayerDecodeIntoFramePool(benchmark::State& state) {
    const std::string& path = clip().path;
    std::int64_t frames = 0;
    double cpuMs = 0;
    for (auto _ : state) {
        const double cpuStart = processCpuMs();
        EndListener listener;
        kelp::movie::MemoryVideoGraph graph;
        graph.addListener(&listener);
        if (!graph.openFile(path.c_str())) {
            state.SkipWithError("cannot open the clip");
            return;
        }
        graph.setRate(1000);
        graph.run();
        while (!listener.ended) {
            graph.processEvents();
            kelp::core::MessagePump::instance().deliverAll();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        frames += graph.renderer() != nullptr ? graph.renderer()->getFrameCount() - 1 : 0;
        cpuMs += processCpuMs() - cpuStart;
        state.PauseTiming();
        graph.close();
        kelp::core::MessagePump::instance().deliverAll();
        state.ResumeTiming();
    }
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["cpu_ms_per_frame"] = frames > 0 ? cpuMs / double(frames) : 0;
}
BENCHMARK(BM_PlayerDecodeIntoFramePool)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FfmpegDecodeAndConvert(benchmark::State& state) {
    const std::string& path = clip().path;
    std::int64_t frames = 0;
    double cpuMs = 0;
    for (auto _ : state) {
        const double cpuStart = processCpuMs();
        AVFormatContext* format = nullptr;
        if (avformat_open_input(&format, path.c_str(), av_find_input_format("mpeg"), nullptr) < 0 ||
            avformat_find_stream_info(format, nullptr) < 0) {
            state.SkipWithError("cannot open the clip");
            return;
        }
        const AVCodec* codec = nullptr;
        const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
        AVCodecContext* video = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(video, format->streams[index]->codecpar);
        avcodec_open2(video, codec, nullptr);
        const int row = (video->width * 3 + 3) / 4 * 4;
        std::vector<std::uint8_t> out(std::size_t(row) * video->height);
        SwsContext* scaler = nullptr;
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        auto drain = [&] {
            while (avcodec_receive_frame(video, frame) == 0) {
                scaler = sws_getCachedContext(
                    scaler, frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                    frame->height, AV_PIX_FMT_BGR24, SWS_BILINEAR | SWS_ACCURATE_RND | SWS_BITEXACT,
                    nullptr, nullptr, nullptr);
                std::uint8_t* planes[4] = {out.data() + std::size_t(row) * (frame->height - 1)};
                int strides[4] = {-row};
                sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
                benchmark::DoNotOptimize(out.data());
                ++frames;
            }
        };
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == index && avcodec_send_packet(video, packet) >= 0) {
                drain();
            }
            av_packet_unref(packet);
        }
        avcodec_send_packet(video, nullptr);
        drain();
        cpuMs += processCpuMs() - cpuStart;
        state.PauseTiming();
        av_frame_free(&frame);
        av_packet_free(&packet);
        sws_freeContext(scaler);
        avcodec_free_context(&video);
        avformat_close_input(&format);
        state.ResumeTiming();
    }
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["cpu_ms_per_frame"] = frames > 0 ? cpuMs / double(frames) : 0;
}
BENCHMARK(BM_FfmpegDecodeAndConvert)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenToFirstFrame(benchmark::State& state) {
    const std::string& path = clip().path;
    for (auto _ : state) {
        EndListener listener;
        kelp::movie::MemoryVideoGraph graph;
        graph.addListener(&listener);
        graph.openFile(path.c_str());
        graph.run();
        while (listener.frames == 0) {
            graph.processEvents();
            kelp::core::MessagePump::instance().deliverAll();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        state.PauseTiming();
        graph.close();
        kelp::core::MessagePump::instance().deliverAll();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenToFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
