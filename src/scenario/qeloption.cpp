/*
 * Implements the option tree's name lookups and checked casts, plus two small text helpers. The
 * static getters call find, which accepts a null map, and then a dynamic cast, so an absent child
 * and a child of another kind both yield the fallback.
 */
#include "scenario/qeloption.h"

#include <cstdarg>
#include <cstdio>

namespace nov {

bool QelOptionMap::insert(const std::string& name, QelOptionPtr child) {
    return children_.emplace(name, std::move(child)).second;
}

QelOptionPtr QelOptionMap::find(const std::string& name, const QelOptionMapPtr& map) {
    if (!map) {
        return nullptr;
    }
    auto it = map->children_.find(name);
    return it == map->children_.end() ? nullptr : it->second;
}

std::int32_t QelOptionMap::getInt(const std::string& name, const QelOptionMapPtr& map,
                                  std::int32_t defaultValue) {
    auto value = asInteger(find(name, map));
    // asInteger of a null node gives null, so one test covers a null map, a missing name and a
    // child of another kind.
    return value ? value->value() : defaultValue;
}

std::string QelOptionMap::getString(const std::string& name, const QelOptionMapPtr& map,
                                    const std::string& defaultText) {
    auto value = asString(find(name, map));
    return value ? value->text() : defaultText;
}

std::int32_t QelOptionMap::getResourceIndex(const std::string& name, const QelOptionMapPtr& map) {
    auto value = asResource(find(name, map));
    // -1 stands for no resource, because valid indexes start at 0.
    return value ? value->index() : -1;
}

QelOptionMapPtr asMap(const QelOptionPtr& node) {
    return std::dynamic_pointer_cast<QelOptionMap>(node);
}

QelOptionTuplePtr asTuple(const QelOptionPtr& node) {
    return std::dynamic_pointer_cast<QelOptionTuple>(node);
}

QelOptionIntegerPtr asInteger(const QelOptionPtr& node) {
    return std::dynamic_pointer_cast<QelOptionInteger>(node);
}

QelOptionStringPtr asString(const QelOptionPtr& node) {
    return std::dynamic_pointer_cast<QelOptionString>(node);
}

QelOptionResourcePtr asResource(const QelOptionPtr& node) {
    return std::dynamic_pointer_cast<QelOptionResource>(node);
}

QelOptionLabelPtr asLabel(const QelOptionPtr& node) {
    return std::dynamic_pointer_cast<QelOptionLabel>(node);
}

int formatToBuffer256(char (&buffer)[256], const char* format, ...) {
    va_list args;
    va_start(args, format);
    // vsnprintf writes at most 255 characters plus the terminator. It returns the length the whole
    // result would have had, or a negative value on an encoding error, so a return of 256 or more
    // means the text was cut.
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return n;
}

std::string toLocalString(const char* text) {
    // Null and an empty text both give an empty string.
    return text ? std::string(text) : std::string();
}

} // namespace nov
