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
// the checked-in corpus stays what the fixture writers make. A test program started with
// --write-corpus writes the files instead (setSeedCorpusWriting).
void checkSeedCorpus(const std::string& name,
                     const std::vector<std::pair<std::string, std::string>>& seeds);

// Makes checkSeedCorpus write the files instead of checking them: the test programs' entry point
// does so for the option --write-corpus, and only then. No variable of the environment does, so
// that none left exported can turn the checks off.
void setSeedCorpusWriting(bool write);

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
