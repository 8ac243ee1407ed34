#pragma once

// Finding widgets of a window by their ids, and where they are on the screen.
#include "screen/component.h"
#include "ui/widgets/uicomponent.h"

#include <string>
#include <vector>

namespace uitest {

// The first component at or below root (depth first, child order) with that id.
inline kelp::rux::UIComponent* findById(kelp::imagecompo::Component* root, const std::string& id) {
    if (root == nullptr) {
        return nullptr;
    }
    if (auto* ui = dynamic_cast<kelp::rux::UIComponent*>(root); ui != nullptr && ui->id() == id) {
        return ui;
    }
    for (const auto& child : root->children()) {
        if (kelp::rux::UIComponent* found = findById(child.get(), id)) {
            return found;
        }
    }
    return nullptr;
}

template <class T>
T* findAs(kelp::imagecompo::Component* root, const std::string& id) {
    return dynamic_cast<T*>(findById(root, id));
}

// Every component at or below root whose class is className, depth first.
inline void findByClass(kelp::imagecompo::Component* root, const std::string& className,
                        std::vector<kelp::rux::UIComponent*>& out) {
    if (root == nullptr) {
        return;
    }
    if (auto* ui = dynamic_cast<kelp::rux::UIComponent*>(root);
        ui != nullptr && ui->className() == className) {
        out.push_back(ui);
    }
    for (const auto& child : root->children()) {
        findByClass(child.get(), className, out);
    }
}

// The point (fx, fy in 0..1 of the component's size) in the coordinates of the tree's root.
inline kelp::imagecompo::Point screenPoint(const kelp::imagecompo::Component* c, double fx = 0.5,
                                           double fy = 0.5) {
    kelp::imagecompo::Point p{static_cast<int32_t>(c->bounds().width * fx),
                              static_cast<int32_t>(c->bounds().height * fy)};
    for (const auto* at = c; at->parent() != nullptr; at = at->parent()) {
        p = at->localToParent(p);
    }
    return p;
}

} // namespace uitest
