/*
 * Checks or rewrites the fuzz seed corpus kept in the source tree. A file-scope flag set by
 * setSeedCorpusWriting decides, for every later checkSeedCorpus call, whether each seed's bytes
 * are written to fuzz/corpus/<name>/ or compared with the stored file. sourceDirectory supplies
 * the tree root.
 */
#include "support/seedcorpus.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace quaven::test {

namespace {

bool writingSeedCorpora = false;

} // namespace

void setSeedCorpusWriting(bool write) {
    writingSeedCorpora = write;
}

std::filesystem::path sourceDirectory() {
    if (const char* dir = std::getenv("QUAVEN_SOURCE_DIR")) {
        return dir;
    }
    // Drops the file name, then support, then tests, leaving the tree root.
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
}

void checkSeedCorpus(const std::string& name,
                     const std::vector<std::pair<std::string, std::string>>& seeds) {
    const std::filesystem::path dir = sourceDirectory() / "fuzz/corpus" / name;
    // Read once, so one call writes all its seeds or checks all of them.
    const bool write = writingSeedCorpora;
    for (const auto& [file, bytes] : seeds) {
        const std::filesystem::path path = dir / file;
        if (write) {
            std::filesystem::create_directories(dir);
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            ASSERT_TRUE(out.good()) << path;
            continue;
        }
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in.good()) << path << " is missing";
        std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(stored, bytes) << path;
    }
}

} // namespace quaven::test
