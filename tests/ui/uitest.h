#pragma once

#include "screen/inputablecomponent.h"
#include "support/rectprint.h"
#include "ui/widgets/keycommands.h"
#include "ui/widgets/stylerules.h"
#include "ui/widgets/uicomponent.h"

#include <gtest/gtest.h>
#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// Printing of sizes in failure messages.
namespace kelp::rux {
inline void PrintTo(const Size& s, std::ostream* os) {
    *os << "{" << s.width << ", " << s.height << "}";
}
} // namespace kelp::rux

namespace uitest {

using kelp::imagecompo::InputableComponent;
using kelp::imagecompo::makeComponent;
using kelp::imagecompo::Ref;
using kelp::rux::LayoutProperty;
using kelp::rux::Size;
using kelp::rux::StyleRule;
using kelp::rux::StyleRuleRegistry;
using kelp::rux::StyleValue;

// One selector step: type, id, class.
struct Step {
    std::string type;
    std::string id;
    std::string cls;
};

// A rule from its steps joined by the combinators and its properties.
inline StyleRule makeRule(std::initializer_list<Step> steps, std::initializer_list<int32_t> joins,
                          std::vector<std::pair<std::string, StyleValue>> properties) {
    StyleRule rule;
    auto join = joins.begin();
    bool first = true;
    for (const Step& s : steps) {
        if (!first && join != joins.end()) {
            rule.addCombinator(*join++);
        }
        first = false;
        rule.addStep(s.type, s.id, s.cls);
    }
    for (auto& [name, value] : properties) {
        rule.setProperty(name, std::move(value));
    }
    return rule;
}

inline void addRule(std::initializer_list<Step> steps, std::initializer_list<int32_t> joins,
                    std::vector<std::pair<std::string, StyleValue>> properties) {
    StyleRuleRegistry::instance().addRule(makeRule(steps, joins, std::move(properties)));
}

// A parentless, visible, focusable root of a given size.
class Root : public InputableComponent {
public:
    explicit Root(int32_t width = 640, int32_t height = 480) {
        setBounds(Rect{0, 0, width, height});
        setKeyEnabled(true);
        setVisible(true);
    }
};

// A widget of any type name whose own preferred size is set by the test.
class Box : public kelp::rux::UIComponentWithBG {
public:
    Box(InputableComponent* parent, std::string id, std::string cls, std::string type = "Box")
        : UIComponentWithBG(parent, std::move(id), std::move(cls), std::move(type)) {
        setVisible(true);
    }
    Size getPreferredSize() override {
        return own.width < 0 ? UIComponentWithBG::getPreferredSize() : own;
    }
    bool isEnabled() override { return enabled; }

    Size own{-1, -1};
    bool enabled = false;
};

// A visible, focusable, enabled widget: what a button is to focus navigation.
class Button : public Box {
public:
    Button(InputableComponent* parent, std::string id, std::string cls = "")
        : Box(parent, std::move(id), std::move(cls), "PushButton") {
        setKeyEnabled(true);
        enabled = true;
    }
};

// Clears the style rules and the key-command maps around each test.
class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        StyleRuleRegistry::instance().clear();
        kelp::rux::resetKeyCommandsForTesting();
    }
    void TearDown() override {
        StyleRuleRegistry::instance().clear();
        kelp::rux::resetKeyCommandsForTesting();
    }
};

} // namespace uitest
