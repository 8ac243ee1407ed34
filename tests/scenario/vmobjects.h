#pragma once

#include "scenario/vm/object.h"

#include <cstring>
#include <initializer_list>
#include <vector>

namespace quaven::test {

// Objects are reference counted, so objects that refer to each other keep each other alive.
// Tests that build such cycles cut them with this before they end: every reference in each
// object's data is released and cleared. The caller must hold a count on every object given.
inline void cutReferences(std::initializer_list<drovm::Object*> objects) {
    for (drovm::Object* object : objects) {
        if (object != nullptr) {
            drovm::releaseContainedReferences(object, 0, object->type().get());
            std::memset(object->data(), 0, static_cast<std::size_t>(object->dataSize()));
        }
    }
}

inline void cutReferences(const std::vector<drovm::ObjectPtr>& objects) {
    for (const drovm::ObjectPtr& object : objects) {
        cutReferences({object.get()});
    }
}

} // namespace quaven::test
