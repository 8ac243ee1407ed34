/*
 * Keeps registered types in a vector whose positions are their indices, a pointer set that stops
 * the same object being registered twice, and two maps linking names and type objects both ways.
 * An empty name is never stored, so an unnamed type can be found only by index.
 */
#include "scenario/vm/typemanager.h"

#include "scenario/vm/vmexception.h"

namespace drovm {

std::uint32_t TypeManager::registerType(const TypePtr& type, const std::string& name) {
    if (!type) {
        throw VMException("Null type pointer.");
    }
    if (registered_.count(type.get()) != 0) {
        throw VMException("Type is already registered.");
    }
    if (!name.empty() && byName_.count(name) != 0) {
        throw VMException("Type name duplicated.");
    }
    // Capacity is reserved before any container changes, so the push_back below never has to grow
    // the vector after the pointer is already in registered_.
    types_.reserve(types_.size() + 1);
    registered_.insert(type.get());
    types_.push_back(type);
    if (!name.empty()) {
        byName_.emplace(name, type);
        names_.emplace(type.get(), name);
    }
    // The new type is the last element, so the third registration returns 2.
    return static_cast<std::uint32_t>(types_.size() - 1);
}

const TypePtr& TypeManager::typeAt(std::uint32_t index) const {
    if (index >= types_.size()) {
        throw VMException("Invalid type index.");
    }
    return types_[index];
}

const TypePtr& TypeManager::typeByName(const std::string& name) const {
    auto it = byName_.find(name);
    if (it == byName_.end()) {
        throw VMException("Invalid type name.");
    }
    return it->second;
}

std::string TypeManager::nameOf(const Type* type) const {
    auto it = names_.find(type);
    return it == names_.end() ? std::string() : it->second;
}

} // namespace drovm
