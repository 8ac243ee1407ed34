/*
 * Holds one flag per resource-table entry, sized from the reader. save writes the names of marked
 * entries instead of indices, and load looks each name up again. Marks therefore follow a resource
 * whose table position changed, and names the scenario no longer has are dropped.
 */
#include "enginecore/resourcereadchecklist.h"

#include "platform/io/streamreaders.h"
#include "scenario/streamwriters.h"

#include <algorithm>

namespace nov {

namespace {

constexpr std::uint32_t kMaxNameLength = 1'048'576;

} // namespace

ResourceReadCheckList::ResourceReadCheckList(std::shared_ptr<QelReader> reader)
    : reader_(std::move(reader)) {
    clearAll();
}

void ResourceReadCheckList::mark(std::size_t index) {
    if (index < marks_.size()) {
        marks_[index] = true;
    }
}

void ResourceReadCheckList::markAll() {
    std::fill(marks_.begin(), marks_.end(), true);
}

void ResourceReadCheckList::clearAll() {
    // Without a reader the list is empty, so mark does nothing and isRead is always false.
    marks_.assign(reader_ ? reader_->resourceCount() : 0, false);
}

bool ResourceReadCheckList::isRead(std::int64_t index) const {
    // Negative or too-large indices answer false rather than indexing outside the flags.
    return index >= 0 && index < static_cast<std::int64_t>(marks_.size()) && marks_[index];
}

bool ResourceReadCheckList::reset() {
    clearAll();
    return true;
}

void ResourceReadCheckList::save(kelp::io::OutputStream& out) {
    for (std::size_t i = 0; i < marks_.size(); ++i) {
        if (!marks_[i]) {
            continue;
        }
        std::string name = reader_->getResourceName(static_cast<std::int32_t>(i));
        // Empty names are skipped because a zero length would read back as the end of the record.
        if (!name.empty()) {
            writeSizedString(out, name);
        }
    }
    writeU32(out, 0);
}

bool ResourceReadCheckList::load(kelp::io::InputStream& in) {
    for (;;) {
        // kMaxNameLength bounds the length that readSizedString accepts for one name.
        std::string name = kelp::io::readSizedString(in, kMaxNameLength);
        // Marks already set are kept, since load never clears them.
        if (name.empty()) {
            return true;
        }
        std::int32_t index = reader_->findResource(name);
        if (index >= 0) {
            mark(static_cast<std::size_t>(index));
        }
    }
}

} // namespace nov
