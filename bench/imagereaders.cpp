// Image readers: LZ decoding speed (bytes per second of output) over a picture-like 1280 x 720
// 32-bit image and over data that uses every token class, and loading that picture from an
// image archive file with LZ-compressed pixels.
#include "fixtures/iarwriter.h"
#include "fixtures/imagereaderseeds.h"
#include "fixtures/lzencoder.h"
#include "fixtures/scratchdir.h"
#include "image/iarreader.h"
#include "image/lzdecoder.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// The picture is built once, on the first call, and shared by the decode benchmark and the archive
// file.
const std::string& picture() {
    static const std::string bytes = quaven::fixtures::syntheticPicture(kWidth, kHeight);
    return bytes;
}

// Compression and the output buffer, sized to the uncompressed length, are prepared before the
// timed loop; every iteration decodes into the same buffer.
void decode(benchmark::State& state, const std::string& data) {
    const std::string stream = quaven::fixtures::compressLz(data);
    std::vector<uint8_t> out(data.size());
    for (auto _ : state) {
        const bool ok = kelp::image::decompressLzExact(
            reinterpret_cast<const uint8_t*>(stream.data()), stream.size(), out.data(), out.size());
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
    }
    // Throughput counts output bytes. The ratio is uncompressed over compressed size: 3,686,400
    // bytes stored in 921,600 would give 4.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
    state.counters["ratio"] = double(data.size()) / double(stream.size());
}

void BM_LzDecodePicture(benchmark::State& state) {
    decode(state, picture());
}
BENCHMARK(BM_LzDecodePicture)->Unit(benchmark::kMillisecond);

void BM_LzDecodeAllTokens(benchmark::State& state) {
    // 1280 x 720 x 4 = 3,686,400 bytes, the same size as the picture, so the two speeds compare
    // directly.
    const auto data = quaven::fixtures::lzExerciseData(5, size_t(kWidth) * kHeight * 4);
    decode(state, std::string(data.begin(), data.end()));
}
BENCHMARK(BM_LzDecodeAllTokens)->Unit(benchmark::kMillisecond);

// An archive file holding the picture as a 32-bit image with LZ-compressed pixels.
class ArchiveFile {
public:
    ArchiveFile() {
        using namespace quaven::fixtures;
        IarImage image = iarBitmap(iar::kArgb, kWidth, kHeight, picture());
        image.pixelCompression = 1;
        IarWriter w;
        w.add(std::move(image));
        path_ = dir_.file("picture.iar");
        // The stream is a local of the constructor, so it is closed and the file complete before
        // any load reads it.
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        const std::string bytes = w.build();
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }
    const std::string& path() const { return path_; }

private:
    // Declared before path_, so the directory exists when path_ is set from it.
    quaven::fixtures::ScratchDir dir_{"bench-iar"};
    std::string path_;
};

void BM_LoadIarPicture(benchmark::State& state) {
    // Static, so the archive is written once, before the timed loop, and kept for every run.
    static const ArchiveFile file;
    for (auto _ : state) {
        auto image = kelp::image::loadIar(file.path(), 0, false);
        // A failed load ends the run with an error rather than timing loads that return nothing.
        if (!image) {
            state.SkipWithError("the archive did not load");
            break;
        }
        benchmark::DoNotOptimize(image->pixels);
    }
    // Each load yields 1280 x 720 x 4 bytes of decoded pixels.
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(BM_LoadIarPicture)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
