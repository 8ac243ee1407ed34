/*
 * Provides one setting item per virtual font name, letting the user pick an installed face, and a
 * builder that loads the scenario's mappings into a shared font table. Each item reads and writes
 * its face through the table. On first use it also builds and caches a list of candidate faces,
 * filtered by the mapping's pitch flags and converted to the active code page. Nothing shown
 * resets that cache, so the list reflects the faces and flags at first query.
 */
#include "services/fontnamesettings.h"

#include "enginecore/virtualfontnametable.h"
#include "image/glyphrasterizerfreetype.h"
#include "platform/text/codepage.h"
#include "platform/text/messagecatalog.h"

#include <algorithm>

namespace nov {

SettingItemVirtualFontName::FontEnumerator::FontEnumerator(bool fixedOnly, bool variableOnly,
                                                           int codePage)
    : fixedOnly_(fixedOnly), variableOnly_(variableOnly) {
    // One installed family can appear more than once in this list; add keeps only its first
    // occurrence.
    for (const kelp::image::InstalledFace& face : kelp::image::listInstalledFaces(codePage)) {
        add(face.family, face.fixedPitch, codePage);
    }
}

SettingItemVirtualFontName::FontEnumerator::FontEnumerator(
    bool fixedOnly, bool variableOnly, int codePage,
    const std::vector<std::pair<std::string, bool>>& families)
    : fixedOnly_(fixedOnly), variableOnly_(variableOnly) {
    for (const auto& [family, fixed] : families) {
        add(family, fixed, codePage);
    }
}

void SettingItemVirtualFontName::FontEnumerator::add(const std::string& familyUtf8, bool fixedPitch,
                                                     int /*codePage*/) {
    // Setting both flags rejects every face, since each face is either fixed-pitch or not.
    if ((fixedOnly_ && !fixedPitch) || (variableOnly_ && fixedPitch)) {
        return;
    }
    // Names the code page cannot spell could not be asked for again.
    const std::optional<std::string> name = kelp::utf8ToAcpExact(familyUtf8);
    // Faces whose name fails exact conversion, converts to empty, or begins with '@' are left out
    // of the list.
    if (!name || name->empty() || (*name)[0] == '@') {
        return;
    }
    // The linear search keeps first-seen order and drops repeats, at a cost quadratic in the
    // number of faces.
    if (std::find(faces_.begin(), faces_.end(), *name) == faces_.end()) {
        faces_.push_back(*name);
    }
}

SettingItemVirtualFontName::SettingItemVirtualFontName(std::string virtualName,
                                                       std::shared_ptr<VirtualFontNameTable> table)
    : SettingItemString(settingName(virtualName), ""), virtualName_(std::move(virtualName)),
      table_(std::move(table)) {}

std::string SettingItemVirtualFontName::getTitle() const {
    // With no table, no mapping, or an empty title, falls back to translating the setting name,
    // "VirtualFontName_" + the virtual name.
    const VirtualFontMapping* mapping = table_ ? table_->findMapping(virtualName_) : nullptr;
    if (mapping != nullptr && !mapping->title.empty()) {
        // A title the catalogue knows shows in the catalogue's language.
        return kelp::MessageCatalog::translate(mapping->title.c_str());
    }
    return kelp::MessageCatalog::translate(getName().c_str());
}

std::string SettingItemVirtualFontName::getString() const {
    // Without a table the item reads as an empty string and setString is ignored.
    return table_ ? table_->resolve(virtualName_) : std::string();
}

void SettingItemVirtualFontName::setString(const std::string& value) {
    if (table_) {
        table_->setUserFace(virtualName_, value);
    }
}

const SettingItemVirtualFontName::FontEnumerator& SettingItemVirtualFontName::enumerator() const {
    // Built lazily inside a const method through the mutable member. Missing mapping flags count
    // as 0, which lists faces of every pitch. It uses the process code page from getAcp, not the
    // codePage given to makeVirtualFontNameItems.
    if (!faces_) {
        const VirtualFontMapping* mapping = table_ ? table_->findMapping(virtualName_) : nullptr;
        const std::int32_t flags = mapping ? mapping->flags : 0;
        faces_ = std::make_shared<FontEnumerator>((flags & VirtualFontMapping::kFixed) != 0,
                                                  (flags & VirtualFontMapping::kVariable) != 0,
                                                  kelp::getAcp());
    }
    return *faces_;
}

std::int32_t SettingItemVirtualFontName::getStringChoiceCount() const {
    return static_cast<std::int32_t>(enumerator().faces().size());
}

const char* SettingItemVirtualFontName::getChoiceCaption(std::int32_t index) const {
    const std::vector<std::string>& faces = enumerator().faces();
    // The pointer returned for a valid index points into the cached vector and stays valid while
    // the item keeps that list.
    if (index < 0 || static_cast<std::size_t>(index) >= faces.size()) {
        return "";
    }
    return faces[static_cast<std::size_t>(index)].c_str();
}

std::vector<std::shared_ptr<SettingItemVirtualFontName>>
makeVirtualFontNameItems(const QelOptionTuplePtr& mappings,
                         const std::shared_ptr<VirtualFontNameTable>& table, int codePage) {
    std::vector<std::shared_ptr<SettingItemVirtualFontName>> items;
    // A missing tuple or table yields no items and leaves the table untouched.
    if (!mappings || !table) {
        return items;
    }
    for (const QelOptionPtr& element : mappings->items()) {
        const QelOptionStringPtr text = asString(element);
        if (!text) {
            continue;
        }
        const std::optional<VirtualFontMapping> mapping =
            parseVirtualFontMapping(text->text(), codePage);
        if (!mapping) {
            continue;
        }
        // The mapping is stored before the item is made, so the new item resolves through it from
        // the start.
        table->setMapping(mapping->virtualName, mapping->title, mapping->flags,
                          mapping->defaultFace);
        items.push_back(std::make_shared<SettingItemVirtualFontName>(mapping->virtualName, table));
    }
    return items;
}

} // namespace nov
