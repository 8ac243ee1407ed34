#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

// The text form of one settings key's values file:
//   quaven-settings 1
//   dword <name> <decimal 0..4294967295>
//   sz <name> <text>
// one value a line, names and texts %XX-escaped (control bytes, "%", and spaces in names).
// Lines may end in LF or CR LF.
namespace kelp::util {

struct SettingsValue {
    bool isText = false;
    std::uint32_t number = 0;
    std::string text;

    bool operator==(const SettingsValue&) const = default;
};

using SettingsValues = std::map<std::string, SettingsValue, std::less<>>;

// The first line of every values file.
inline constexpr std::string_view kSettingsHeader = "quaven-settings 1";

// Parses a values file into out (cleared first). Lines that cannot be parsed are skipped and
// counted in skippedLines (when given). False, with out empty, when the text is not a values
// file: non-empty and without the header line. An empty text is an empty file.
bool parseSettingsText(std::string_view text, SettingsValues& out,
                       std::size_t* skippedLines = nullptr);

// The text of a values file holding values; parseSettingsText gives them back.
std::string formatSettingsText(const SettingsValues& values);

} // namespace kelp::util
