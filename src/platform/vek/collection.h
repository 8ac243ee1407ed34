#pragma once

#include "platform/vek/properties.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace vek {

// One directory level of an archive: children by name (byte order, case-sensitive), each a
// property map and, for a sub-collection that has been read, that collection.
class Collection {
public:
    struct Child {
        PropertyMap properties;
        std::shared_ptr<Collection> subCollection;
    };
    using Children = std::map<std::string, Child, std::less<>>;

    explicit Collection(Collection* parent, int depth = 0) : parent_(parent), depth_(depth) {}
    // Children outlive a destroyed parent only with their parent link cleared.
    ~Collection();
    Collection(const Collection&) = delete;
    Collection& operator=(const Collection&) = delete;

    // Adds a child. Refused (false) without a text "NAME", with a "CTYPE" other than 0, 1 or 2,
    // without a 32-bit "BID" for content types 0 and 1 (or no type), or when the name is
    // taken.
    bool addChild(PropertyMap properties);
    Child* findChild(std::string_view name);
    const Child* findChild(std::string_view name) const;

    Children& children() { return children_; }
    const Children& children() const { return children_; }
    Collection* parent() const { return parent_; }
    // 0 for the root, one more per level below it.
    int depth() const { return depth_; }
    bool modified() const { return modified_; }
    void clearModified() { modified_ = false; }

private:
    Collection* parent_;
    int depth_;
    Children children_;
    bool modified_ = false;
};

} // namespace vek
