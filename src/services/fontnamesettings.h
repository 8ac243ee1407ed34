#pragma once

#include "enginecore/settingitem.h"
#include "scenario/qeloption.h"

#include <memory>
#include <string>
#include <vector>

namespace nov {

class VirtualFontNameTable;

// The user's face for one virtual font name ("VirtualFontName_" + the name): a drop-down of the
// installed faces that fit the mapping's pitch flags. Reads and writes the font table.
class SettingItemVirtualFontName : public SettingItemString {
public:
    // The installed faces a mapping may use, in the code page; built once.
    class FontEnumerator {
    public:
        // Lists the faces now. fixedOnly keeps only fixed-pitch faces, variableOnly only
        // variable-pitch ones (both: none).
        FontEnumerator(bool fixedOnly, bool variableOnly, int codePage);
        // A list made from given families (UTF-8), for tests.
        FontEnumerator(bool fixedOnly, bool variableOnly, int codePage,
                       const std::vector<std::pair<std::string, bool>>& families);
        const std::vector<std::string>& faces() const { return faces_; }

    private:
        void add(const std::string& familyUtf8, bool fixedPitch, int codePage);

        bool fixedOnly_;
        bool variableOnly_;
        std::vector<std::string> faces_;
    };

    SettingItemVirtualFontName(std::string virtualName,
                               std::shared_ptr<VirtualFontNameTable> table);

    static std::string settingName(const std::string& virtualName) {
        return "VirtualFontName_" + virtualName;
    }

    // The mapping's title, translated when the catalogue knows it; the translated name when it
    // has none.
    std::string getTitle() const override;
    SettingItemType getType() const override { return SettingItemType::StringChoice; }
    // The face the virtual name resolves to.
    std::string getString() const override;
    // Stores the user's face and tells the table's listeners.
    void setString(const std::string& value) override;
    std::int32_t getStringChoiceCount() const override;
    // Face index of the list; an empty text out of range.
    const char* getChoiceCaption(std::int32_t index) const override;

    const std::string& virtualName() const { return virtualName_; }

private:
    const FontEnumerator& enumerator() const;

    std::string virtualName_;
    std::shared_ptr<VirtualFontNameTable> table_;
    mutable std::shared_ptr<FontEnumerator> faces_;
};

// Reads the scenario's "VirtualFontMappings" (a tuple of texts; entries of other kinds and
// entries that do not parse are skipped) into the table, in order, and makes one font-name
// setting per parsed entry (a name given twice keeps its first mapping but makes two items).
std::vector<std::shared_ptr<SettingItemVirtualFontName>>
makeVirtualFontNameItems(const QelOptionTuplePtr& mappings,
                         const std::shared_ptr<VirtualFontNameTable>& table, int codePage);

} // namespace nov
