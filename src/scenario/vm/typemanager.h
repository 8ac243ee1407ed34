#pragma once

#include "scenario/vm/type.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace drovm {

// The scenario's types by index (registration order) and by name.
class TypeManager {
public:
    // Appends type and returns its index. VMException "Null type pointer.", "Type is already
    // registered." (the same object), "Type name duplicated." (a non-empty name), tested in
    // this order; a failed registration changes nothing.
    std::uint32_t registerType(const TypePtr& type, const std::string& name = {});

    // VMException "Invalid type index." when index is not below the count.
    const TypePtr& typeAt(std::uint32_t index) const;
    // VMException "Invalid type name." when no type has that name.
    const TypePtr& typeByName(const std::string& name) const;
    // The name the type object was registered under, or an empty string.
    std::string nameOf(const Type* type) const;

    std::uint32_t count() const { return static_cast<std::uint32_t>(types_.size()); }
    const std::vector<TypePtr>& types() const { return types_; }

private:
    std::vector<TypePtr> types_;
    std::unordered_set<const Type*> registered_;
    std::unordered_map<std::string, TypePtr> byName_;
    std::unordered_map<const Type*, std::string> names_;
};

} // namespace drovm
