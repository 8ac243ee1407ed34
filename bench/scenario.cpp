// Scenario loading, variable snapshots and saved code positions.
#include "fixtures/qel5writer.h"
#include "fixtures/scratchdir.h"
#include "platform/io/bytearrayoutputstream.h"
#include "platform/io/ioexception.h"
#include "platform/io/memoryinputstream.h"
#include "scenario/codepointer.h"
#include "scenario/objectreaderkelpiostream.h"
#include "scenario/qelreader.h"
#include "scenario/vm/objectreader.h"
#include "scenario/vm/objectwriter.h"
#include "scenario/vm/typemanager.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

using namespace quaven::fixtures;

// Each step of the linear congruential generator keeps only the top 8 bits of its state, whose low
// bits repeat over short periods. The same seed always yields the same bytes.
std::string randomBytes(std::size_t size, std::uint32_t seed) {
    std::string bytes(size, '\0');
    for (auto& b : bytes) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<char>(seed >> 24);
    }
    return bytes;
}

// A file in a directory of the process's own, removed when it ends.
std::string tempFile(const std::string& name) {
    // Created on the first call; every file of the program lives in this one directory.
    static const ScratchDir dir("bench-scenario");
    return dir.file(name);
}

// A scenario of range(0) resources and range(1) MiB of code.
void BM_LoadScenario(benchmark::State& state) {
    ResourceTableBuilder table;
    // range(0) resources named res0, res1 and so on, each with a path such as image\res0.sgf.
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        std::string name = "res" + std::to_string(i);
        table.entry(name, "image", "file-sgf",
                    {{"path", ResourceTableBuilder::Value::of("image\\" + name + ".sgf")}});
    }
    std::string path = tempFile("load.qel5");
    Qel5Writer()
        .charChunk(932, 932, 932)
        .code(randomBytes(static_cast<std::size_t>(state.range(1)) << 20, 1))
        .res2(table)
        .ends()
        .writeFile(path);
    for (auto _ : state) {
        // A new reader each iteration, so every pass parses the whole file.
        nov::QelReader reader;
        bool ok = reader.read(path);
        benchmark::DoNotOptimize(ok);
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_LoadScenario)->Args({100000, 20})->Unit(benchmark::kMillisecond);

// A list of n nodes hanging from one root, as a game snapshot writes it.
struct Graph {
    // Builds the chain root -> node 0 -> ... -> node n-1, storing i as the value of node i. The
    // root's value is never stored.
    explicit Graph(int n) {
        auto i32 = std::make_shared<drovm::PrimitiveType>(drovm::kInt32);
        auto ref = std::make_shared<drovm::PrimitiveType>(drovm::kObjectRef);
        node = std::make_shared<drovm::RecordType>(
            std::vector<drovm::RecordType::Member>{{"value", i32}, {"next", ref}});
        types.registerType(node, "Node");
        root = drovm::newObject(node);
        drovm::Object* last = root.get();
        for (int i = 0; i < n; ++i) {
            drovm::ObjectPtr next = drovm::newObject(node);
            drovm::storeValue<std::int32_t>(next->data(), i);
            // Offset 4 is the next slot, just after the 4-byte int32 value.
            drovm::assignObjectSlot(last->data() + 4, next.get());
            last = next.get();
        }
    }
    std::string write() const {
        kelp::io::ByteArrayOutputStream out;
        drovm::ObjectWriter writer(types, out);
        writer.addObject(root.get());
        writer.finish();
        return std::string(out.view());
    }
    drovm::TypeManager types;
    drovm::TypePtr node;
    drovm::ObjectPtr root;
};

void BM_GraphWrite(benchmark::State& state) {
    Graph graph(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::string bytes = graph.write();
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_GraphWrite)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_GraphRead(benchmark::State& state) {
    Graph graph(static_cast<int>(state.range(0)));
    // Written once outside the loop, so only reading is timed.
    std::string bytes = graph.write();
    for (auto _ : state) {
        kelp::io::MemoryInputStream in(bytes.data(), bytes.size());
        // The stream and reader are rebuilt each iteration because reading consumes the input.
        nov::ObjectReaderKelpIOStreamBase source(in);
        drovm::ObjectReader reader(source, graph.types);
        reader.readAll();
        benchmark::DoNotOptimize(reader.objectCount());
    }
}
BENCHMARK(BM_GraphRead)->Arg(10000)->Unit(benchmark::kMillisecond);

// 1,000 saved positions found again after one byte was inserted at the start of each label
// region (every one takes the relocation path).
void BM_RelocateAfterInsert(benchmark::State& state) {
    const int labels = 1000;
    const int regionSize = 4096;
    std::string code = randomBytes(static_cast<std::size_t>(labels) * regionSize, 2);
    Qel5Writer::NamedValues before, after;
    std::string changed;
    for (int i = 0; i < labels; ++i) {
        before.emplace_back("L" + std::to_string(i), i * regionSize);
        // Each inserted byte shifts every later label by one, so label i moves to i * 4097; for
        // example L2 goes from 8192 to 8194.
        after.emplace_back("L" + std::to_string(i), i * (regionSize + 1));
        changed += "\x5A" + code.substr(static_cast<std::size_t>(i) * regionSize, regionSize);
    }
    std::string oldPath = tempFile("old.qel5");
    std::string newPath = tempFile("new.qel5");
    Qel5Writer().code(code).czit(before).ends().writeFile(oldPath);
    Qel5Writer().code(changed).czit(after).ends().writeFile(newPath);
    nov::QelReader oldReader, newReader;
    oldReader.read(oldPath);
    newReader.read(newPath);
    kelp::io::ByteArrayOutputStream saved;
    for (int i = 0; i < labels; ++i) {
        // Each position lies 1000 bytes into its region of the old code; in the new code it sits
        // at i * 4097 + 1001.
        nov::writeCodePointer(saved, oldReader, i * regionSize + 1000);
    }
    for (auto _ : state) {
        // All 1000 positions are read back in order from the one saved stream.
        kelp::io::MemoryInputStream in(saved.data(), saved.size());
        for (int i = 0; i < labels; ++i) {
            benchmark::DoNotOptimize(nov::readCodePointer(in, newReader));
        }
    }
    std::filesystem::remove(oldPath);
    std::filesystem::remove(newPath);
}
BENCHMARK(BM_RelocateAfterInsert)->Unit(benchmark::kMillisecond);

// A saved window that matches nothing in a 1 MiB label region: the work bound ends it.
void BM_RelocationWorstCase(benchmark::State& state) {
    std::string path = tempFile("worst.qel5");
    Qel5Writer().code(randomBytes(1 << 20, 3)).czit({{"big", 0}}).ends().writeFile(path);
    nov::QelReader reader;
    reader.read(path);
    std::string record =
        sized("big") + i32(1 << 19) + u32(65536) + u32(65536) + randomBytes(131072, 4);
    for (auto _ : state) {
        kelp::io::MemoryInputStream in(record.data(), record.size());
        try {
            // The IOException is caught so that a failed relocation still completes its iteration.
            nov::readCodePointer(in, reader);
        } catch (const kelp::io::IOException&) {
        }
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_RelocationWorstCase)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
