#pragma once

#include "ui/widgets/layoutproperty.h"

#include <any>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kelp::rux {

class UIComponent;
class TextRenderer;

// A typed style value. It carries its exact type: LayoutProperty, std::string, int32_t (an image
// id), Insets, or a shared pointer to a style object (std::shared_ptr<Layout>,
// std::shared_ptr<Shape>, std::shared_ptr<ButtonView>, ...). Getters compare types exactly.
using StyleValue = std::any;
using StyleProperties = std::map<std::string, StyleValue>;

// One step of a selector chain. An empty part matches anything.
struct SimpleSelector {
    std::string typeName;
    std::string id;
    std::string className;

    bool matches(const UIComponent* component) const;
    friend bool operator==(const SimpleSelector&, const SimpleSelector&) = default;
};

enum Combinator : int32_t {
    kChildCombinator = 0,      // ">"
    kDescendantCombinator = 1, // white space
};

// A selector chain (the leftmost step first; the last step describes the component itself) and
// the properties it sets.
class StyleRule {
public:
    // Appends a step only while the rule has as many combinators as steps.
    void addStep(const std::string& typeName, const std::string& id, const std::string& className);
    // Appends a combinator only while the rule has exactly one step more than combinators.
    void addCombinator(int32_t combinator);
    void setProperty(const std::string& name, StyleValue value);

    const std::vector<SimpleSelector>& steps() const { return steps_; }
    const std::vector<int32_t>& combinators() const { return combinators_; }
    const StyleProperties& properties() const { return properties_; }
    // The value under name, or null when the rule has none.
    const StyleValue* findProperty(const std::string& name) const;

    bool matches(const UIComponent* component) const;

    // Counts of steps with an id, with a class and with a type name.
    int32_t idCount() const;
    int32_t classCount() const;
    int32_t typeCount() const;
    // Ranks by ids, then classes, then type names.
    static bool isLessSpecific(const StyleRule& a, const StyleRule& b);

private:
    std::vector<SimpleSelector> steps_;
    std::vector<int32_t> combinators_;
    StyleProperties properties_;
};

using StyleRuleList = std::vector<std::shared_ptr<const StyleRule>>;

// The process-wide rules, kept by ascending specificity; among rules of equal specificity the
// later added ranks higher. Main thread only.
class StyleRuleRegistry {
public:
    static StyleRuleRegistry& instance();

    void addRule(const StyleRule& rule);
    void clear();
    size_t size() const { return rules_.size(); }
    // Lowest rank first.
    const std::vector<std::shared_ptr<const StyleRule>>& rules() const { return rules_; }

    // The value of the highest-ranked matching rule that sets the property; null when none.
    const StyleValue* findProperty(const UIComponent* component, const std::string& name) const;
    // Every matching rule, highest rank first.
    StyleRuleList collectMatchingRules(const UIComponent* component) const;

private:
    StyleRuleRegistry() = default;
    std::vector<std::shared_ptr<const StyleRule>> rules_;
};

// The value of the first rule of the list that names the property; null when none.
const StyleValue* findPropertyInRules(const StyleRuleList& rules, const std::string& name);

// The found value when it holds exactly T, else the fallback (also when nothing is found).
template <class T>
T styleValueAs(const StyleValue* value, T fallback) {
    if (value != nullptr) {
        if (const T* v = std::any_cast<T>(value)) {
            return *v;
        }
    }
    return fallback;
}

// Looks the property up in the registry for the component.
template <class T>
T getStyleValue(const UIComponent* component, const std::string& name, T fallback) {
    return styleValueAs<T>(StyleRuleRegistry::instance().findProperty(component, name),
                           std::move(fallback));
}

// Looks the property up in a rule list collected earlier.
template <class T>
T getStyleValue(const StyleRuleList& rules, const std::string& name, T fallback) {
    return styleValueAs<T>(findPropertyInRules(rules, name), std::move(fallback));
}

LayoutProperty getLayoutPropertyValue(const UIComponent* component, const std::string& name,
                                      LayoutProperty fallback);
std::shared_ptr<TextRenderer> getStyleTextRenderer(const UIComponent* component,
                                                   const std::string& name);

} // namespace kelp::rux
