/*
 * Keeps one directory level of an archive. addChild checks a child's properties before storing it
 * under its name. findChild looks a child up by a string_view without building a key string. The
 * destructor detaches any loaded sub-collections from this parent.
 */
#include "platform/vek/collection.h"

namespace vek {

Collection::~Collection() {
    for (auto& [name, child] : children_) {
        if (child.subCollection) {
            // Sub-collections are shared pointers that may outlive this object; clearing parent_
            // keeps them from pointing at a destroyed parent.
            child.subCollection->parent_ = nullptr;
        }
    }
}

bool Collection::addChild(PropertyMap properties) {
    auto name = getTextProperty(properties, "NAME");
    if (!name) {
        return false;
    }
    auto type = getInt32Property(properties, "CTYPE");
    // A missing CTYPE is allowed, but a present one must be 0, 1 or 2. A CTYPE with another
    // encoding reads as missing here.
    if (type && *type != kContentData && *type != kContentCollection && *type != kContentExternal) {
        return false;
    }
    // Only external children may lack a BID. A BID must be a five-byte 32-bit property.
    if ((!type || *type != kContentExternal) && !getInt32Property(properties, "BID")) {
        return false;
    }
    // A duplicate name is refused rather than replacing the first child.
    if (children_.count(*name) != 0) {
        return false;
    }
    children_.emplace(std::move(*name), Child{std::move(properties), nullptr});
    modified_ = true;
    return true;
}

Collection::Child* Collection::findChild(std::string_view name) {
    // std::less<> lets the string_view be compared directly with the stored std::string keys.
    auto it = children_.find(name);
    return it == children_.end() ? nullptr : &it->second;
}

const Collection::Child* Collection::findChild(std::string_view name) const {
    auto it = children_.find(name);
    return it == children_.end() ? nullptr : &it->second;
}

} // namespace vek
