#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelp::core {
class ChangeListener;
}

namespace nov {

// One virtual font name: the face the scenario names for it and the face the user chose.
struct VirtualFontMapping {
    // Offer only fixed-pitch faces / only variable-pitch faces.
    static constexpr std::int32_t kFixed = 1;
    static constexpr std::int32_t kVariable = 2;

    std::string virtualName;
    std::string title;
    std::int32_t flags = 0;
    std::string defaultFace;
    std::string userFace; // empty until the setting is loaded or changed

    bool operator==(const VirtualFontMapping&) const = default;
};

// The virtual font names of the scenario mapped to real faces. Every text drawn with a face
// name asks the table first: a virtual name becomes the face the user chose or, failing that,
// the scenario's face; any other name stays as it is. Listeners hear of every change through a
// queued change event whose source is the table. Shared by the text areas, the text layers and
// the font-name settings; main thread only.
class VirtualFontNameTable {
public:
    // Adds the mapping when the name is new (an existing one is kept as it is), then tells the
    // listeners.
    void setMapping(const std::string& virtualName, const std::string& title, std::int32_t flags,
                    const std::string& defaultFace);
    // The user face, else the default face, of a virtual name; any other name itself.
    std::string resolve(const std::string& name) const;
    // Stores the user face of a known virtual name (even when unchanged) and tells the
    // listeners; an unknown name is ignored.
    void setUserFace(const std::string& virtualName, const std::string& face);
    const VirtualFontMapping* findMapping(const std::string& virtualName) const;
    // The mapping's title, or the name itself when unknown.
    std::string getTitle(const std::string& virtualName) const;

    // Appends unless present; removing an absent listener does nothing.
    void addListener(kelp::core::ChangeListener* listener);
    void removeListener(kelp::core::ChangeListener* listener);

private:
    void notifyListeners();

    std::map<std::string, VirtualFontMapping> mappings_;
    std::vector<kelp::core::ChangeListener*> listeners_;
};

// Parses one entry of the scenario's "VirtualFontMappings": four fields separated by ':'
// (virtual name, title, flags, default face), read byte by byte in the code page, where a
// double-byte character is never split (its second byte may be ':'). The flags are the words
// "FIXED" and "VARIABLE" joined by '+'; an empty flag field and a leading '+' are allowed, any
// other word or an empty word after a flag makes the entry invalid (nothing). Missing fields are
// empty; text after a fifth ':' is ignored.
std::optional<VirtualFontMapping> parseVirtualFontMapping(std::string_view entry, int codePage);

} // namespace nov
