/*
 * Matches components against selector chains and finds style properties in the process-wide rule
 * registry. A StyleRule is built by alternating addStep and addCombinator, starting and ending
 * with a step. Matching checks the last step against the component itself and then walks up the
 * parent chain for each earlier step. The registry keeps its rules sorted by specificity, so
 * lookups scan from the end and take the first matching rule that sets the property.
 * collectMatchingRules does that scan once, so later lookups through findPropertyInRules need not
 * match again.
 */
#include "ui/widgets/stylerules.h"

#include "ui/widgets/uicomponent.h"

#include <algorithm>

namespace kelp::rux {

bool SimpleSelector::matches(const UIComponent* component) const {
    if (component == nullptr) {
        return false;
    }
    if (!typeName.empty() && typeName != component->typeName()) {
        return false;
    }
    if (!className.empty() && className != component->className()) {
        return false;
    }
    if (!id.empty() && id != component->id()) {
        return false;
    }
    return true;
}

void StyleRule::addStep(const std::string& typeName, const std::string& id,
                        const std::string& className) {
    // The guards enforce strict alternation; calls that break it are silently ignored.
    if (steps_.size() != combinators_.size()) {
        return;
    }
    steps_.push_back(SimpleSelector{typeName, id, className});
}

void StyleRule::addCombinator(int32_t combinator) {
    if (steps_.size() != combinators_.size() + 1) {
        return;
    }
    combinators_.push_back(combinator);
}

void StyleRule::setProperty(const std::string& name, StyleValue value) {
    properties_[name] = std::move(value);
}

const StyleValue* StyleRule::findProperty(const std::string& name) const {
    auto it = properties_.find(name);
    // An entry holding an empty std::any counts as not set, so lower-ranked rules can still supply
    // the value.
    if (it == properties_.end() || !it->second.has_value()) {
        return nullptr;
    }
    return &it->second;
}

namespace {

UIComponent* uiParent(const UIComponent* component) {
    return dynamic_cast<UIComponent*>(component->parent());
}

} // namespace

bool StyleRule::matches(const UIComponent* component) const {
    if (component == nullptr) {
        return false;
    }
    if (steps_.empty()) {
        return true;
    }
    if (!steps_.back().matches(component)) {
        return false;
    }
    // A chain that does not end in a step, with combinators equal to steps, never matches, apart
    // from the empty chain above.
    if (steps_.size() != combinators_.size() + 1) {
        return false;
    }
    const UIComponent* current = component;
    // Walks the steps from right to left, each paired with the combinator that links it to the
    // step after it.
    for (size_t i = steps_.size() - 1; i-- > 0;) {
        const SimpleSelector& step = steps_[i];
        if (combinators_[i] == kChildCombinator) {
            current = uiParent(current);
            // A child combinator requires the immediate parent to match, with no further search
            // upwards.
            if (current == nullptr || !step.matches(current)) {
                return false;
            }
        } else {
            // The nearest matching ancestor; no backtracking.
            do {
                current = uiParent(current);
                if (current == nullptr) {
                    return false;
                }
            } while (!step.matches(current));
        }
    }
    return true;
}

int32_t StyleRule::idCount() const {
    return int32_t(std::count_if(steps_.begin(), steps_.end(),
                                 [](const SimpleSelector& s) { return !s.id.empty(); }));
}

int32_t StyleRule::classCount() const {
    return int32_t(std::count_if(steps_.begin(), steps_.end(),
                                 [](const SimpleSelector& s) { return !s.className.empty(); }));
}

int32_t StyleRule::typeCount() const {
    return int32_t(std::count_if(steps_.begin(), steps_.end(),
                                 [](const SimpleSelector& s) { return !s.typeName.empty(); }));
}

bool StyleRule::isLessSpecific(const StyleRule& a, const StyleRule& b) {
    // No count can exceed the step count, so base-n digits never carry. For example, with n = 4,
    // one id and two types give (1*4 + 0)*4 + 2 = 18, which outranks three classes at (0*4 + 3)*4
    // + 0 = 12.
    const uint64_t n = 1 + uint64_t(std::max(a.steps_.size(), b.steps_.size()));
    auto spec = [n](const StyleRule& r) {
        return (uint64_t(r.idCount()) * n + uint64_t(r.classCount())) * n +
               uint64_t(r.typeCount());
    };
    return spec(a) < spec(b);
}

StyleRuleRegistry& StyleRuleRegistry::instance() {
    static StyleRuleRegistry registry;
    return registry;
}

void StyleRuleRegistry::addRule(const StyleRule& rule) {
    auto copy = std::make_shared<const StyleRule>(rule);
    // After every rule of equal or lower specificity.
    auto it = std::upper_bound(rules_.begin(), rules_.end(), copy,
                               [](const std::shared_ptr<const StyleRule>& a,
                                  const std::shared_ptr<const StyleRule>& b) {
                                   return StyleRule::isLessSpecific(*a, *b);
                               });
    rules_.insert(it, std::move(copy));
}

void StyleRuleRegistry::clear() {
    rules_.clear();
}

const StyleValue* StyleRuleRegistry::findProperty(const UIComponent* component,
                                                  const std::string& name) const {
    for (auto it = rules_.rbegin(); it != rules_.rend(); ++it) {
        const StyleValue* v = (*it)->findProperty(name);
        // Checking for the property first avoids the ancestor walk for rules that do not set it.
        if (v != nullptr && (*it)->matches(component)) {
            return v;
        }
    }
    return nullptr;
}

StyleRuleList StyleRuleRegistry::collectMatchingRules(const UIComponent* component) const {
    StyleRuleList list;
    for (auto it = rules_.rbegin(); it != rules_.rend(); ++it) {
        if ((*it)->matches(component)) {
            list.push_back(*it);
        }
    }
    return list;
}

const StyleValue* findPropertyInRules(const StyleRuleList& rules, const std::string& name) {
    for (const auto& rule : rules) {
        if (const StyleValue* v = rule->findProperty(name)) {
            return v;
        }
    }
    return nullptr;
}

LayoutProperty getLayoutPropertyValue(const UIComponent* component, const std::string& name,
                                      LayoutProperty fallback) {
    return getStyleValue<LayoutProperty>(component, name, fallback);
}

std::shared_ptr<TextRenderer> getStyleTextRenderer(const UIComponent* component,
                                                   const std::string& name) {
    return getStyleValue<std::shared_ptr<TextRenderer>>(component, name, nullptr);
}

} // namespace kelp::rux
