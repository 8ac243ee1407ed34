// Message lookups: hits through the hash table, hits through the binary search alone, and
// misses that go to the ring of untranslated ids. Each iteration runs 1,000,000 lookups.
#include "fixtures/mowriter.h"
#include "platform/text/messagecatalog.h"

#include <benchmark/benchmark.h>
#include <string>
#include <vector>

namespace {

// Each timed iteration cycles through these 200 keys, so with 1,000,000 lookups every key is
// looked up 5,000 times.
constexpr int kEntries = 200;
constexpr int kLookups = 1000000;

// The same builder makes the catalog's ids and the lookup keys, so the prefix alone decides hit or
// miss: "Message number 7" is in the catalog, "Unknown message 7" is not.
std::vector<std::string> ids(const char* prefix) {
    std::vector<std::string> out;
    for (int i = 0; i < kEntries; ++i) {
        out.push_back(prefix + std::to_string(i));
    }
    return out;
}

// A slot count of 0 builds the data without a hash table, which leaves the lookup to the binary
// search.
void load(std::uint32_t hashSlots) {
    kelp::MessageCatalog::resetForTesting();
    quaven::fixtures::MoWriter writer;
    writer.charset("UTF-8").hashSlots(hashSlots);
    for (const std::string& id : ids("Message number ")) {
        writer.add(id, "Translated " + id);
    }
    kelp::MessageCatalog::loadDomainFromMemory("BENCH", writer.build());
    kelp::MessageCatalog::selectDomain("BENCH");
}

// The catalog is built and the keys made before the timed loop, so only the lookups are measured;
// the reset at the end leaves the next benchmark an empty catalog.
void lookups(benchmark::State& state, std::uint32_t hashSlots, const char* prefix) {
    load(hashSlots);
    const std::vector<std::string> keys = ids(prefix);
    for (auto _ : state) {
        for (int i = 0; i < kLookups; ++i) {
            // The index wraps: lookup 205 uses key 5.
            benchmark::DoNotOptimize(kelp::MessageCatalog::translate(keys[i % kEntries].c_str()));
        }
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
    kelp::MessageCatalog::resetForTesting();
}

void BM_TranslateHashed(benchmark::State& state) {
    // 401 slots for the 200 entries.
    lookups(state, 401, "Message number ");
}
void BM_TranslateBinarySearch(benchmark::State& state) {
    lookups(state, 0, "Message number ");
}
void BM_TranslateMiss(benchmark::State& state) {
    lookups(state, 401, "Unknown message ");
}

BENCHMARK(BM_TranslateHashed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TranslateBinarySearch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TranslateMiss)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
