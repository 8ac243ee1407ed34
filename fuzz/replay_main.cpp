// Runs a fuzz target over files and directories given on the command line, so that the seed
// corpus is replayed as an ordinary test (and under the sanitizers) without libFuzzer.
//
// Outside the sanitizer builds the replay also measures what each input costs: the process CPU
// time it takes and the most memory it holds at once through operator new (every C++ allocation
// of the player, pixel memory included). It lists the slowest and the largest inputs. An input
// that holds more than 64 MiB fails the replay; so does one that takes more than a second of
// CPU time, ten times what any input may take, so that a busy machine never fails it while an
// input whose work does not follow its size still does.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <malloc.h>
#include <new>
#include <string>
#include <vector>

#include "fixtures/ownenvironment.h"
#include "lsansuppressions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

#if defined(QUAVEN_LEAK_CHECKED)
#define QUAVEN_REPLAY_MEASURES 0
#else
#define QUAVEN_REPLAY_MEASURES 1
#endif

namespace {

constexpr std::int64_t kMaxHeldBytes = std::int64_t{64} << 20;
constexpr double kSlowSeconds = 0.1;
constexpr double kGrossSeconds = 1.0;

std::atomic<std::int64_t> liveBytes{0};
std::atomic<std::int64_t> peakBytes{0};

#if QUAVEN_REPLAY_MEASURES

void* counted(void* block) {
    if (block != nullptr) {
        const auto now = liveBytes.fetch_add(std::int64_t(malloc_usable_size(block))) +
                         std::int64_t(malloc_usable_size(block));
        std::int64_t peak = peakBytes.load(std::memory_order_relaxed);
        while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
        }
    }
    return block;
}

void* allocate(std::size_t size, std::size_t alignment, bool nothrow) {
    void* block = nullptr;
    if (alignment <= alignof(std::max_align_t)) {
        block = std::malloc(size == 0 ? 1 : size);
    } else if (::posix_memalign(&block, alignment, size == 0 ? 1 : size) != 0) {
        block = nullptr;
    }
    if (block == nullptr && !nothrow) {
        throw std::bad_alloc();
    }
    return counted(block);
}

void release(void* block) noexcept {
    if (block != nullptr) {
        liveBytes.fetch_sub(std::int64_t(malloc_usable_size(block)));
        std::free(block);
    }
}

#endif

struct Cost {
    std::string name;
    double seconds = 0;
    std::int64_t heldBytes = 0;
};

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

bool runFile(const std::filesystem::path& path, std::vector<Cost>& costs) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::int64_t before = liveBytes.load();
    peakBytes.store(before);
    const double start = cpuSeconds();
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    costs.push_back({path.filename().string(), cpuSeconds() - start, peakBytes.load() - before});
    return true;
}

// Lists the inputs that cost the most; false when one is beyond the limits.
bool reportCosts(std::vector<Cost> costs) {
    if (!QUAVEN_REPLAY_MEASURES || costs.empty()) {
        return true;
    }
    bool ok = true;
    std::sort(costs.begin(), costs.end(),
              [](const Cost& a, const Cost& b) { return a.seconds > b.seconds; });
    std::printf("slowest inputs (CPU time):\n");
    for (std::size_t i = 0; i < costs.size() && i < 5; ++i) {
        std::printf("  %8.1f ms  %s%s\n", costs[i].seconds * 1000, costs[i].name.c_str(),
                    costs[i].seconds > kSlowSeconds ? "  (over 100 ms)" : "");
    }
    for (const Cost& c : costs) {
        if (c.seconds > kGrossSeconds) {
            std::fprintf(stderr, "%s took %.2f s of CPU time\n", c.name.c_str(), c.seconds);
            ok = false;
        }
    }
    std::sort(costs.begin(), costs.end(),
              [](const Cost& a, const Cost& b) { return a.heldBytes > b.heldBytes; });
    std::printf("largest inputs (memory held at once):\n");
    for (std::size_t i = 0; i < costs.size() && i < 5; ++i) {
        std::printf("  %10.3f MiB  %s\n", double(costs[i].heldBytes) / (1 << 20),
                    costs[i].name.c_str());
    }
    for (const Cost& c : costs) {
        if (c.heldBytes > kMaxHeldBytes) {
            std::fprintf(stderr, "%s held %.1f MiB at once\n", c.name.c_str(),
                         double(c.heldBytes) / (1 << 20));
            ok = false;
        }
    }
    return ok;
}

} // namespace

#if QUAVEN_REPLAY_MEASURES
void* operator new(std::size_t size) {
    return allocate(size, 0, false);
}
void* operator new[](std::size_t size) {
    return allocate(size, 0, false);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size, 0, true);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size, 0, true);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocate(size, std::size_t(alignment), false);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocate(size, std::size_t(alignment), false);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate(size, std::size_t(alignment), true);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate(size, std::size_t(alignment), true);
}
void operator delete(void* block) noexcept {
    release(block);
}
void operator delete[](void* block) noexcept {
    release(block);
}
void operator delete(void* block, std::size_t) noexcept {
    release(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    release(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    release(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    release(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
    release(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
    release(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
    release(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
    release(block);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    release(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    release(block);
}
#endif

namespace {

// Replays the files and directories named on the command line; the program's exit status.
int replay(int argc, char** argv) {
    std::vector<Cost> costs;
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path arg(argv[i]);
        if (std::filesystem::is_directory(arg)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(arg)) {
                if (entry.is_regular_file()) {
                    if (!runFile(entry.path(), costs)) {
                        return 1;
                    }
                }
            }
        } else {
            if (!runFile(arg, costs)) {
                return 1;
            }
        }
    }
    if (costs.empty()) {
        std::fprintf(stderr, "no corpus files given\n");
        return 1;
    }
    std::printf("replayed %zu inputs\n", costs.size());
    return reportCosts(std::move(costs)) ? 0 : 1;
}

} // namespace

// The replay runs as the tests do: in user folders of its own, with SDL's dummy drivers and the
// system code page they expect, whatever the caller's environment holds.
namespace {
[[gnu::section(".preinit_array"), gnu::used]] void (*runFirst)(int, char**, char**) =
    quaven::fixtures::startInOwnEnvironment;
} // namespace

int main(int argc, char** argv) {
    quaven::fixtures::endOnSignals();
    const int status = replay(argc, argv);
    quaven::fixtures::removeOwnFolders();
    return status;
}
