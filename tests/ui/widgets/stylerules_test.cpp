/*
 * These tests check how style rules match and which rule supplies a property. A rule is a chain of
 * steps (type, id, class) joined by child or descendant combinators; matching starts at the last
 * step on the component and walks up its ancestors. The registry collects the matching rules
 * ordered by specificity, with the later rule winning a tie, and getStyleValue answers from the
 * first of them that sets the property, falling back to the default when that value has the wrong
 * type.
 */
#include "ui/uitest.h"

#include <gtest/gtest.h>

namespace {

using namespace uitest;
using kelp::rux::getStyleValue;
using kelp::rux::kChildCombinator;
using kelp::rux::kDescendantCombinator;

class StyleRulesTest : public UiTest {};

// Answers -1 when no rule sets the property as a LayoutProperty.
int32_t numberOf(const kelp::rux::UIComponent* c, const std::string& name) {
    return getStyleValue<LayoutProperty>(c, name, LayoutProperty::number(-1)).value;
}

// Two rules setting "p" to 1 and 2, added in both orders: the expected winner is independent
// of the order unless the rules are equally specific (then the later one wins).
TEST_F(StyleRulesTest, SpecificityDecidesWhicheverRuleWasAddedFirst) {
    struct Case {
        const char* what;
        Step first;
        Step second;
        int32_t expected;        // when first is added first
        int32_t expectedSwapped; // when second is added first
    };
    // The button built below has type PushButton, id b1 and class ok, so every step here matches
    // it and only specificity and order decide.
    const Case cases[] = {
        {"class beats type", {"PushButton", "", ""}, {"", "", "ok"}, 2, 2},
        {"type and class beat class", {"PushButton", "", "ok"}, {"", "", "ok"}, 1, 1},
        {"id beats type and class", {"", "b1", ""}, {"PushButton", "", "ok"}, 1, 1},
        {"equal: the later wins", {"", "", "ok"}, {"", "", "ok"}, 2, 1},
        {"empty selector loses to type", {"", "", ""}, {"PushButton", "", ""}, 2, 2},
    };
    for (const Case& c : cases) {
        for (bool swapped : {false, true}) {
            StyleRuleRegistry::instance().clear();
            Root root;
            // Each order runs on a cleared registry and a fresh root, so only these two rules
            // compete.
            if (!swapped) {
                addRule({c.first}, {}, {{"p", LayoutProperty::number(1)}});
                addRule({c.second}, {}, {{"p", LayoutProperty::number(2)}});
            } else {
                addRule({c.second}, {}, {{"p", LayoutProperty::number(2)}});
                addRule({c.first}, {}, {{"p", LayoutProperty::number(1)}});
            }
            // The button is built after its rules so that it reads them.
            auto b = makeComponent<Button>(&root, "b1", "ok");
            EXPECT_EQ(numberOf(b.get(), "p"), swapped ? c.expectedSwapped : c.expected)
                << c.what << (swapped ? " (swapped)" : "");
        }
    }
}

// Specificity weighs the id part first, so the single id rule beats a chain of one type and three
// class parts.
TEST_F(StyleRulesTest, OneIdPartBeatsATypeAndThreeClassParts) {
    Root root;
    auto frame = makeComponent<Box>(&root, "", "a", "Frame");
    auto panel = makeComponent<Box>(frame.get(), "", "b", "Panel");
    auto button = makeComponent<Button>(panel.get(), "go", "c");
    addRule({{"", "go", ""}}, {}, {{"p", LayoutProperty::number(1)}});
    // Three steps take two combinators: the chain matches a class-c PushButton inside class b
    // inside class a.
    addRule({{"", "", "a"}, {"", "", "b"}, {"PushButton", "", "c"}},
            {kDescendantCombinator, kDescendantCombinator},
            {{"p", LayoutProperty::number(2)}});
    EXPECT_EQ(numberOf(button.get(), "p"), 1);
}

// The id rule is more specific but sets only q, so p comes from the lower type rule.
TEST_F(StyleRulesTest, HigherRuleWithoutThePropertyIsPassedOver) {
    Root root;
    addRule({{"PushButton", "", ""}}, {}, {{"p", LayoutProperty::number(1)}});
    addRule({{"", "b", ""}}, {}, {{"q", LayoutProperty::number(2)}});
    auto b = makeComponent<Button>(&root, "b");
    EXPECT_EQ(numberOf(b.get(), "p"), 1);
    EXPECT_EQ(numberOf(b.get(), "q"), 2);
}

// The tree is Frame, then direct (Panel), nested (Panel) and deeper (Label), one inside the other.
TEST_F(StyleRulesTest, ChildAndDescendantChains) {
    Root root;
    auto frame = makeComponent<Box>(&root, "", "", "Frame");
    auto direct = makeComponent<Box>(frame.get(), "direct", "", "Panel");
    auto nested = makeComponent<Box>(direct.get(), "nested", "", "Panel");
    auto deeper = makeComponent<Box>(nested.get(), "deeper", "", "Label");

    struct Case {
        const char* what;
        StyleRule rule;
        bool direct, nested, deeper;
    };
    // A child combinator needs the parent to match, a descendant combinator any ancestor; a chain
    // of two steps with no combinator between them matches nothing.
    const Case cases[] = {
        {"Frame > Panel", makeRule({{"Frame"}, {"Panel"}}, {kChildCombinator}, {}), true, false,
         false},
        {"Frame Panel", makeRule({{"Frame"}, {"Panel"}}, {kDescendantCombinator}, {}), true,
         true, false},
        {"Panel > Panel", makeRule({{"Panel"}, {"Panel"}}, {kChildCombinator}, {}), false, true,
         false},
        {"Frame Label", makeRule({{"Frame"}, {"Label"}}, {kDescendantCombinator}, {}), false,
         false, true},
        {"steps without combinator",
         makeRule({{"Frame"}, {"Panel"}}, {}, {}), false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.rule.matches(direct.get()), c.direct) << c.what;
        EXPECT_EQ(c.rule.matches(nested.get()), c.nested) << c.what;
        EXPECT_EQ(c.rule.matches(deeper.get()), c.deeper) << c.what;
    }
}

// The walk takes the nearest ancestor matching each descendant step and never backtracks.
TEST_F(StyleRulesTest, DescendantWalkDoesNotBacktrack) {
    Root root;
    auto a = makeComponent<Box>(&root, "", "", "A");
    auto outerB = makeComponent<Box>(a.get(), "", "", "B");
    auto middle = makeComponent<Box>(outerB.get(), "", "", "X");
    auto innerB = makeComponent<Box>(middle.get(), "", "", "B");
    auto target = makeComponent<Box>(innerB.get(), "", "", "C");
    const StyleRule abc =
        makeRule({{"A"}, {"B"}, {"C"}}, {kDescendantCombinator, kDescendantCombinator}, {});
    // From C the nearest B is innerB, and the nearest A above it is a, so the chain matches.
    EXPECT_TRUE(abc.matches(target.get()));
    const StyleRule axbc = makeRule({{"X"}, {"B"}, {"B"}, {"C"}},
                                    {kDescendantCombinator, kChildCombinator,
                                     kDescendantCombinator},
                                    {});
    // Nearest B above C is innerB, whose parent X is not B: fails without trying outerB.
    EXPECT_FALSE(axbc.matches(target.get()));
}

// The class is compared with the whole class string, case-sensitively, so "ok" matches neither "ok
// big" nor a rule for "OK".
TEST_F(StyleRulesTest, ClassMatchesWholeNameOnly) {
    Root root;
    auto one = makeComponent<Box>(&root, "", "ok");
    auto two = makeComponent<Box>(&root, "", "ok big");
    const StyleRule rule = makeRule({{"", "", "ok"}}, {}, {});
    EXPECT_TRUE(rule.matches(one.get()));
    EXPECT_FALSE(rule.matches(two.get()));
    EXPECT_FALSE(makeRule({{"", "", "OK"}}, {}, {}).matches(one.get()));
}

// The class rule is the more specific one and holds a string for width; the lookup stops there and
// returns the default rather than falling back to the Box rule's pixel width.
TEST_F(StyleRulesTest, WrongTypeInTopRuleGivesTheDefault) {
    Root root;
    addRule({{"Box"}}, {}, {{"width", LayoutProperty::pixels(10)}});
    addRule({{"", "", "w"}}, {}, {{"width", std::string("10px")}});
    auto b = makeComponent<Box>(&root, "", "w");
    EXPECT_EQ(getStyleValue<LayoutProperty>(b.get(), "width", LayoutProperty::none()),
              LayoutProperty::none());
    // The constructor read the same answer: the default @auto.
    EXPECT_EQ(b->width(), LayoutProperty::automatic());
}

// The root is not a widget, so a step meant for b's parent fails even though it is empty; a rule
// with no steps matches any component but not a null one.
TEST_F(StyleRulesTest, ParentThatIsNoWidgetFailsEveryChain) {
    Root root;
    auto b = makeComponent<Box>(&root, "x", "");
    EXPECT_FALSE(makeRule({{""}, {"Box"}}, {kDescendantCombinator}, {}).matches(b.get()));
    EXPECT_TRUE(makeRule({{"Box"}}, {}, {}).matches(b.get()));
    EXPECT_TRUE(StyleRule().matches(b.get()));
    EXPECT_FALSE(StyleRule().matches(nullptr));
}

// A combinator is accepted only after a step and a step only after a waiting combinator (or as the
// first), which keeps steps one more than combinators.
TEST_F(StyleRulesTest, BuildingKeepsStepsOneMoreThanCombinators) {
    StyleRule r;
    r.addCombinator(kChildCombinator); // no step yet: ignored
    r.addStep("A", "", "");
    r.addStep("B", "", ""); // no combinator waiting: ignored
    r.addCombinator(kChildCombinator);
    r.addCombinator(kDescendantCombinator); // ignored
    r.addStep("C", "", "");
    ASSERT_EQ(r.steps().size(), 2u);
    EXPECT_EQ(r.steps()[1].typeName, "C");
    EXPECT_EQ(r.combinators(), std::vector<int32_t>{kChildCombinator});
}

// The Other rule does not match; of the two that do, the class rule comes first, so it supplies p.
TEST_F(StyleRulesTest, CollectedRulesComeHighestFirst) {
    Root root;
    addRule({{"Box"}}, {}, {{"p", LayoutProperty::number(1)}});
    addRule({{"", "", "c"}}, {}, {{"p", LayoutProperty::number(2)}});
    addRule({{"Other"}}, {}, {{"p", LayoutProperty::number(3)}});
    auto b = makeComponent<Box>(&root, "", "c");
    const auto rules = StyleRuleRegistry::instance().collectMatchingRules(b.get());
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(getStyleValue<LayoutProperty>(rules, "p", {}).value, 2);
}

} // namespace
