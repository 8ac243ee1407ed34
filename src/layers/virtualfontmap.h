#pragma once

#include <string>

namespace kelp::core {
class ChangeListener;
}

namespace nov {

// The scenario's table of virtual font names as the layers see it: a name maps to the face
// that is used for it (unknown names map to themselves), and listeners hear of every change of
// the table through a queued change event whose source is the table.
class VirtualFontMap {
public:
    virtual ~VirtualFontMap() = default;

    virtual std::string resolveFontName(const std::string& name) const = 0;
    // Adds the listener unless present; removal of one that is absent does nothing.
    virtual void addChangeListener(kelp::core::ChangeListener* listener) = 0;
    virtual void removeChangeListener(kelp::core::ChangeListener* listener) = 0;
};

} // namespace nov
