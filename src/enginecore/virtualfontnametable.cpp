/*
 * Maps the scenario's virtual font names to real faces and parses the scenario's mapping entries.
 * The table keeps one mapping per virtual name in a map. setMapping and setUserFace change it and
 * post a change event to each listener through the message pump. resolve prefers the user face
 * over the default face. parseVirtualFontMapping splits an entry into fields with readField, which
 * walks the text in the code page so a double-byte character is never cut.
 */
#include "enginecore/virtualfontnametable.h"

#include "platform/frame/eventmessage.h"
#include "platform/frame/messagepump.h"
#include "platform/text/codepage.h"

#include <algorithm>

namespace nov {

void VirtualFontNameTable::setMapping(const std::string& virtualName, const std::string& title,
                                      std::int32_t flags, const std::string& defaultFace) {
    // An existing mapping keeps its title, flags and faces, yet the listeners are still told
    // below.
    if (mappings_.find(virtualName) == mappings_.end()) {
        mappings_.emplace(virtualName,
                          VirtualFontMapping{virtualName, title, flags, defaultFace, {}});
    }
    notifyListeners();
}

std::string VirtualFontNameTable::resolve(const std::string& name) const {
    auto it = mappings_.find(name);
    if (it == mappings_.end()) {
        return name;
    }
    // An empty user face falls back to the default, so setting the user face to "" restores the
    // scenario's face.
    return it->second.userFace.empty() ? it->second.defaultFace : it->second.userFace;
}

void VirtualFontNameTable::setUserFace(const std::string& virtualName, const std::string& face) {
    auto it = mappings_.find(virtualName);
    if (it == mappings_.end()) {
        return;
    }
    it->second.userFace = face;
    notifyListeners();
}

const VirtualFontMapping* VirtualFontNameTable::findMapping(const std::string& virtualName) const {
    auto it = mappings_.find(virtualName);
    return it == mappings_.end() ? nullptr : &it->second;
}

std::string VirtualFontNameTable::getTitle(const std::string& virtualName) const {
    const VirtualFontMapping* mapping = findMapping(virtualName);
    return mapping ? mapping->title : virtualName;
}

void VirtualFontNameTable::addListener(kelp::core::ChangeListener* listener) {
    if (listener != nullptr &&
        std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) {
        listeners_.push_back(listener);
    }
}

void VirtualFontNameTable::removeListener(kelp::core::ChangeListener* listener) {
    // The erase-remove form drops every copy of the listener; addListener already keeps one at
    // most.
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

void VirtualFontNameTable::notifyListeners() {
    kelp::core::ChangeEvent event;
    event.source = this;
    for (kelp::core::ChangeListener* listener : listeners_) {
        // Posted through the pump rather than called, so each listener reacts later from the
        // queue, not inside this call.
        kelp::core::MessagePump::post<kelp::core::ChangeEventMessage>(listener, event);
    }
}

namespace {

// Reads entry from pos up to the first delimiter byte that is not the second byte of a
// double-byte character; consumes the delimiter. ended is set when the text ran out instead.
std::string readField(std::string_view entry, std::size_t& pos, int codePage,
                      std::string_view delimiters, char* found) {
    std::string field;
    *found = '\0';
    while (pos < entry.size()) {
        const auto c = static_cast<unsigned char>(entry[pos]);
        // A lead byte takes the next byte with it only when one follows and it is not NUL;
        // otherwise it is read as a single byte. A lead byte followed by ':' is appended as a
        // pair, so that ':' splits nothing.
        if (kelp::isDbcsLeadByteEx(codePage, c) && pos + 1 < entry.size() &&
            entry[pos + 1] != '\0') {
            field.append(entry.substr(pos, 2));
            pos += 2;
            continue;
        }
        // pos moves past the delimiter before returning, so the next field starts right after it.
        ++pos;
        if (delimiters.find(static_cast<char>(c)) != std::string_view::npos) {
            *found = static_cast<char>(c);
            return field;
        }
        field.push_back(static_cast<char>(c));
    }
    // Running out of text leaves found as '\0', which ends the flag loop like ':'.
    return field;
}

} // namespace

std::optional<VirtualFontMapping> parseVirtualFontMapping(std::string_view entry, int codePage) {
    VirtualFontMapping mapping;
    std::size_t pos = 0;
    char found = '\0';
    // For "vfont:Title:FIXED+VARIABLE:Face" the fields give virtualName "vfont", title "Title",
    // flags 3 and defaultFace "Face".
    mapping.virtualName = readField(entry, pos, codePage, ":", &found);
    mapping.title = readField(entry, pos, codePage, ":", &found);
    // The flag words, each ended by '+' (another follows) or ':' (the list ends).
    for (;;) {
        const std::string word = readField(entry, pos, codePage, "+:", &found);
        if (word == "FIXED") {
            mapping.flags |= VirtualFontMapping::kFixed;
        } else if (word == "VARIABLE") {
            mapping.flags |= VirtualFontMapping::kVariable;
        } else if (!word.empty() || mapping.flags != 0) {
            return std::nullopt;
        }
        if (found != '+') {
            break;
        }
    }
    // The default face stops at the next ':', so anything after a fifth field is dropped.
    mapping.defaultFace = readField(entry, pos, codePage, ":", &found);
    return mapping;
}

} // namespace nov
