#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kelp::image {

// Maps face names that scenarios use (mostly Windows fonts, often in their Japanese spelling)
// to families that fontconfig knows. Built from the table shipped in the executable, then the
// user's file "fontaliases.txt" in the per-user configuration folder, whose entries replace
// the shipped ones of the same name.
//
// Text form (UTF-8), one entry a line:   Windows face = family, family, ...
// Blank lines and lines starting with "#" are ignored. Families are tried in order.
// Names compare loosely: full-width ASCII counts as ASCII, case and spaces are ignored.
class FaceAliasTable {
public:
    void parse(std::string_view text);
    // The families for a face name in UTF-8, or null.
    const std::vector<std::string>* find(std::string_view face) const;
    bool empty() const { return entries_.empty(); }

    // The comparison form of a name.
    static std::string normalizeName(std::string_view face);

    // The process-wide table (shipped entries, then the user's file), loaded on first use.
    static const FaceAliasTable& instance();
    // Where the user's file is looked for; empty when there is no configuration folder.
    static std::string userFilePath();

private:
    std::unordered_map<std::string, std::vector<std::string>> entries_;
};

} // namespace kelp::image
