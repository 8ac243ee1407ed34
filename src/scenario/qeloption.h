#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The scenario's option tree: typed nodes read from the scenario file, shared by pointer so
// that a node handed out stays valid while the tree lives on. Lookups by name compare bytes,
// case-sensitively.
namespace nov {

class QelOption {
public:
    virtual ~QelOption() = default;
};

class QelOptionMap;
class QelOptionTuple;
class QelOptionInteger;
class QelOptionString;
class QelOptionResource;
class QelOptionLabel;

using QelOptionPtr = std::shared_ptr<QelOption>;
using QelOptionMapPtr = std::shared_ptr<QelOptionMap>;
using QelOptionTuplePtr = std::shared_ptr<QelOptionTuple>;
using QelOptionIntegerPtr = std::shared_ptr<QelOptionInteger>;
using QelOptionStringPtr = std::shared_ptr<QelOptionString>;
using QelOptionResourcePtr = std::shared_ptr<QelOptionResource>;
using QelOptionLabelPtr = std::shared_ptr<QelOptionLabel>;

// Node kinds as the scenario file encodes them.
inline constexpr int kOptionMap = 0;
inline constexpr int kOptionTuple = 1;
inline constexpr int kOptionInteger = 2;
inline constexpr int kOptionString = 3;
inline constexpr int kOptionResource = 4;
inline constexpr int kOptionLabel = 5;

// Children by name, ordered by plain byte comparison; names are unique.
class QelOptionMap : public QelOption {
public:
    using Children = std::map<std::string, QelOptionPtr>;

    // Adds a child; a name that is already present keeps its first child. Returns whether
    // the child was added.
    bool insert(const std::string& name, QelOptionPtr child);
    const Children& children() const { return children_; }

    // The child of that name, or null (also for a null map).
    static QelOptionPtr find(const std::string& name, const QelOptionMapPtr& map);
    // The named integer child's value; the default when the map is null or the child is
    // absent or of another kind.
    static std::int32_t getInt(const std::string& name, const QelOptionMapPtr& map,
                               std::int32_t defaultValue);
    // The named string child's text; otherwise a copy of the default text.
    static std::string getString(const std::string& name, const QelOptionMapPtr& map,
                                 const std::string& defaultText);
    // The named resource child's index; -1 otherwise.
    static std::int32_t getResourceIndex(const std::string& name, const QelOptionMapPtr& map);

private:
    Children children_;
};

class QelOptionTuple : public QelOption {
public:
    void append(QelOptionPtr child) { items_.push_back(std::move(child)); }
    const std::vector<QelOptionPtr>& items() const { return items_; }
    std::size_t size() const { return items_.size(); }

private:
    std::vector<QelOptionPtr> items_;
};

class QelOptionInteger : public QelOption {
public:
    explicit QelOptionInteger(std::int32_t value) : value_(value) {}
    std::int32_t value() const { return value_; }

private:
    std::int32_t value_;
};

// Text already converted to the system code page.
class QelOptionString : public QelOption {
public:
    explicit QelOptionString(std::string text) : text_(std::move(text)) {}
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// An index into the resource table.
class QelOptionResource : public QelOption {
public:
    explicit QelOptionResource(std::int32_t index) : index_(index) {}
    std::int32_t index() const { return index_; }

private:
    std::int32_t index_;
};

// A code position (an offset into the scenario code).
class QelOptionLabel : public QelOption {
public:
    explicit QelOptionLabel(std::int32_t position) : position_(position) {}
    std::int32_t position() const { return position_; }

private:
    std::int32_t position_;
};

// Casts: the node itself when it is of that kind, else null.
QelOptionMapPtr asMap(const QelOptionPtr& node);
QelOptionTuplePtr asTuple(const QelOptionPtr& node);
QelOptionIntegerPtr asInteger(const QelOptionPtr& node);
QelOptionStringPtr asString(const QelOptionPtr& node);
QelOptionResourcePtr asResource(const QelOptionPtr& node);
QelOptionLabelPtr asLabel(const QelOptionPtr& node);

// ---- small helpers kept beside the option accessors

// printf-style formatting into a caller's buffer of 256 characters (always terminated; a
// longer result is cut).
int formatToBuffer256(char (&buffer)[256], const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// A string of a zero-terminated text, unchanged (system code page); empty for null.
std::string toLocalString(const char* text);

// Appends listener unless it is already in the list; a null pointer is ignored.
template <class T>
void addUniqueListener(std::vector<T*>& listeners, T* listener) {
    if (listener != nullptr &&
        std::find(listeners.begin(), listeners.end(), listener) == listeners.end()) {
        listeners.push_back(listener);
    }
}

} // namespace nov
