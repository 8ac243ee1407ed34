// The catalogue fuzzer's seed files are written by the .mo writer. This test keeps the
// checked-in files equal to what the writer makes; run it with QUAVEN_WRITE_CORPUS=1 to
// rewrite them.
#include "fixtures/mowriter.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <vector>

namespace {

// The source tree: QUAVEN_SOURCE_DIR when set, else found from this file's own path.
std::string sourceDirectory() {
    if (const char* dir = std::getenv("QUAVEN_SOURCE_DIR")) {
        return dir;
    }
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().parent_path();
}

TEST(CatalogSeedCorpus, MatchesTheWriter) {
    const std::string source = sourceDirectory();
    const std::filesystem::path dir = std::filesystem::path(source) / "fuzz/corpus/catalog";
    const bool write = std::getenv("QUAVEN_WRITE_CORPUS") != nullptr;
    for (const auto& [name, bytes] : quaven::fixtures::catalogSeeds()) {
        const std::filesystem::path path = dir / name;
        if (write) {
            std::filesystem::create_directories(dir);
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
            ASSERT_TRUE(out.good()) << path;
            continue;
        }
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in.good()) << path << " is missing";
        std::vector<std::uint8_t> stored((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        EXPECT_EQ(stored, bytes) << path;
    }
}

} // namespace
