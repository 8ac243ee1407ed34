#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace quaven::test {

// The source tree the test program was built from: QUAVEN_SOURCE_DIR, which the programs' entry
// point sets to it whatever the environment held (else found from this file's own path).
std::filesystem::path sourceDirectory();

// Checks that fuzz/corpus/<name>/ holds each seed file with exactly the given bytes, so that
// the checked-in corpus stays what the fixture writers make. With QUAVEN_WRITE_CORPUS set in
// the environment it writes the files instead.
void checkSeedCorpus(const std::string& name,
                     const std::vector<std::pair<std::string, std::string>>& seeds);

// The same for any list of (file name, bytes) pairs whose bytes are a byte container.
template <typename Seeds>
void checkSeedCorpus(const std::string& name, const Seeds& seeds) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& [file, bytes] : seeds) {
        files.emplace_back(file, std::string(bytes.begin(), bytes.end()));
    }
    checkSeedCorpus(name, files);
}

} // namespace quaven::test
