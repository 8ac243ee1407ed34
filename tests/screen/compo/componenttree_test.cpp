#include "compotest.h"
#include "screen/inputablecomponent.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using compotest::addVisible;
using compotest::LoggingComponent;
using compotest::RecordingRoot;
using kelp::imagecompo::Component;
using kelp::imagecompo::ComponentHandle;
using kelp::imagecompo::InputableComponent;
using kelp::imagecompo::makeComponent;
using kelp::imagecompo::Ref;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// NodeJournal of notifications and destructions, shared by the components of one test.
struct NodeJournal {
    std::vector<std::string> lines;
};

class Node : public Component {
public:
    Node(std::string name, NodeJournal* journal) : name(std::move(name)), journal_(journal) {}
    ~Node() override {
        if (journal_ != nullptr) {
            journal_->lines.push_back("destroyed " + name);
        }
    }
    void childRemoved(Component* child) override {
        journal_->lines.push_back(name + ".childRemoved " + nameOf(child));
    }
    void descendantRemoved(Component* c) override {
        journal_->lines.push_back(name + ".descendantRemoved " + nameOf(c));
    }
    static std::string nameOf(const Component* c) {
        auto* n = dynamic_cast<const Node*>(c);
        return n != nullptr ? n->name : "?";
    }

    std::string name;

private:
    NodeJournal* journal_;
};

std::vector<std::string> namesOf(const Component& parent) {
    std::vector<std::string> names;
    for (const Ref<Component>& c : parent.children()) {
        names.push_back(Node::nameOf(c.get()));
    }
    return names;
}

Node* addNode(Component& parent, const std::string& name, int32_t z, NodeJournal& journal) {
    Ref<Node> n = makeComponent<Node>(name, &journal);
    n->setZ(z);
    parent.addChild(n.get());
    return n.get();
}

TEST(ComponentTreeTest, ChildrenAreKeptInDescendingZWithNewcomersInFront) {
    NodeJournal j;
    Node root("root", &j);
    addNode(root, "a5", 5, j);
    addNode(root, "b3", 3, j);
    addNode(root, "c5", 5, j);
    addNode(root, "d8", 8, j);
    // Back to front: the z-3 child is frontmost; c5 (added later) stands in front of a5.
    EXPECT_THAT(namesOf(root), ElementsAre("d8", "a5", "c5", "b3"));

    std::vector<std::string> painted;
    LoggingComponent host("host", &painted);
    host.setVisible(true);
    host.setBounds(Rect{0, 0, 10, 10});
    for (const char* name : {"z5a", "z3", "z5b", "z8"}) {
        const int32_t z = name[1] - '0';
        addVisible<LoggingComponent>(host, Rect{0, 0, 10, 10}, 0, 0, z, name, &painted);
    }
    auto target = std::shared_ptr<kelp::image::Image>(kelp::image::newImageBRGB(10, 10, 4, false));
    kelp::screen2d::Canvas canvas(target, nullptr);
    host.paintTree(canvas, nullptr);
    EXPECT_THAT(painted, ElementsAre("host", "z8", "z5a", "z5b", "z3"));
}

TEST(ComponentTreeTest, RestackMovesOnlyChildrenOutOfPlaceAndKeepsNotificationsQuiet) {
    struct Case {
        const char* name;
        int32_t newZ;
        std::vector<std::string> order;
    };
    // Start: [d8, a5, c5, b3].
    const Case cases[] = {
        {"b3", 5, {"d8", "a5", "c5", "b3"}}, // equal to the one before it: already in front
        {"d8", 5, {"a5", "c5", "d8", "b3"}}, // equal to the ones after it: moves in front of them
        {"a5", 5, {"d8", "a5", "c5", "b3"}}, // unchanged z: nothing
        {"a5", 6, {"d8", "a5", "c5", "b3"}}, // still in order relative to both neighbours
        {"a5", 4, {"d8", "c5", "a5", "b3"}}, {"d8", 0, {"a5", "c5", "b3", "d8"}},
        {"b3", 9, {"b3", "d8", "a5", "c5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " -> " + std::to_string(c.newZ));
        NodeJournal j;
        Node root("root", &j);
        std::map<std::string, Node*> nodes;
        nodes["a5"] = addNode(root, "a5", 5, j);
        nodes["b3"] = addNode(root, "b3", 3, j);
        nodes["c5"] = addNode(root, "c5", 5, j);
        nodes["d8"] = addNode(root, "d8", 8, j);
        j.lines.clear();
        nodes[c.name]->setZ(c.newZ);
        EXPECT_THAT(namesOf(root), ElementsAreArray(c.order));
        EXPECT_THAT(j.lines, ElementsAre()); // no notifications, nothing destroyed
        EXPECT_EQ(nodes[c.name]->refCount(), 1);
        j.lines.clear();
    }
}

TEST(ComponentTreeTest, AddAndRemoveIgnoreWhatIsNotTheirs) {
    NodeJournal j;
    Node root("root", &j);
    Node other("other", &j);
    Node* a = addNode(root, "a", 0, j);
    Node* b = addNode(other, "b", 0, j);
    j.lines.clear();

    root.addChild(nullptr);
    root.addChild(b); // has a parent
    root.removeChild(b);
    root.removeChild(nullptr);
    EXPECT_EQ(b->parent(), &other);
    EXPECT_THAT(namesOf(root), ElementsAre("a"));
    EXPECT_THAT(j.lines, ElementsAre());

    // A component never becomes a child of itself or of its own descendant.
    Ref<Node> top = makeComponent<Node>("top", &j);
    top->addChild(top.get());
    EXPECT_TRUE(top->children().empty());
    root.removeChild(a);
    Node* inner = addNode(*top, "inner", 0, j);
    (void)inner;
    inner->addChild(top.get());
    EXPECT_EQ(top->parent(), nullptr);
    EXPECT_TRUE(inner->children().empty());
}

TEST(ComponentTreeTest, RemovingNotifiesParentThenAncestorsAndDropsTheReference) {
    NodeJournal j;
    Node root("root", &j);
    Node* mid = addNode(root, "mid", 0, j);
    Node* leaf = addNode(*mid, "leaf", 0, j);
    addNode(*leaf, "grandleaf", 0, j);
    j.lines.clear();

    mid->removeChild(leaf);
    EXPECT_THAT(j.lines, ElementsAre("mid.childRemoved leaf", "mid.descendantRemoved leaf",
                                     "root.descendantRemoved leaf", "destroyed leaf",
                                     // the destroyed child takes its own children with it
                                     "destroyed grandleaf"));
    EXPECT_TRUE(mid->children().empty());
}

TEST(ComponentTreeTest, KeptReferencesOutliveRemoval) {
    NodeJournal j;
    Node root("root", &j);
    Ref<Node> kept = makeComponent<Node>("kept", &j);
    root.addChild(kept.get());
    EXPECT_EQ(kept->refCount(), 2);
    root.removeChild(kept.get());
    EXPECT_EQ(kept->refCount(), 1);
    EXPECT_EQ(kept->parent(), nullptr);
    EXPECT_THAT(j.lines, ::testing::Not(::testing::Contains("destroyed kept")));
}

TEST(ComponentTreeTest, BringToFrontNotifiesAndAttachesParentlessComponents) {
    NodeJournal j;
    Node root("root", &j);
    Node* a = addNode(root, "a", 0, j);
    addNode(root, "b", 0, j);
    j.lines.clear();
    root.bringChildToFront(a);
    EXPECT_THAT(namesOf(root), ElementsAre("b", "a"));
    EXPECT_THAT(j.lines, ElementsAre("root.childRemoved a", "root.descendantRemoved a"));
    EXPECT_EQ(a->refCount(), 1);

    Ref<Node> loose = makeComponent<Node>("loose", &j);
    root.bringChildToFront(loose.get());
    EXPECT_EQ(loose->parent(), &root);

    Node other("other", &j);
    Node* foreign = addNode(other, "foreign", 0, j);
    root.bringChildToFront(foreign);
    EXPECT_EQ(foreign->parent(), &other);
}

// A parent whose notification walks every entry of its child list, as an input root does when
// it looks for the hovered component.
class ListWalker : public Node {
public:
    using Node::Node;
    void descendantRemoved(Component* c) override {
        Node::descendantRemoved(c);
        for (const Ref<Component>& child : children()) {
            visited += child->isVisible() ? 1 : 0; // reads every entry
        }
    }
    int visited = 0;
};

TEST(ComponentTreeTest, RemoveAllChildrenKeepsEveryChildAliveUntilTheListIsEmpty) {
    NodeJournal j;
    ListWalker root("root", &j);
    for (const char* name : {"a", "b", "c"}) {
        addVisible<Node>(root, Rect{0, 0, 5, 5}, 0, 0, 0, name, &j);
    }
    j.lines.clear();
    root.removeAllChildren();
    // All notifications first (each seeing a list of three live entries), then the
    // destructions in list order.
    EXPECT_THAT(j.lines, ElementsAre("root.childRemoved a", "root.descendantRemoved a",
                                     "root.childRemoved b", "root.descendantRemoved b",
                                     "root.childRemoved c", "root.descendantRemoved c",
                                     "destroyed a", "destroyed b", "destroyed c"));
    EXPECT_EQ(root.visited, 9);
    EXPECT_TRUE(root.children().empty());
}

TEST(ComponentTreeTest, DestroyingAnAttachedComponentDetachesAndReportsItOnce) {
    RecordingRoot root;
    {
        NodeJournal j;
        Node held("held", &j); // not made through the count: destroyed by its scope
        held.setBounds(Rect{0, 0, 10, 10});
        held.setPosition(3, 4);
        held.setVisible(true);
        root.addChild(&held);
        EXPECT_EQ(held.refCount(), 2);
        root.reports.clear();
    }
    EXPECT_TRUE(root.children().empty());
    EXPECT_THAT(root.reports, ElementsAre(Rect{3, 4, 10, 10}));
}

TEST(ComponentTreeTest, DestroyingADetachedParentTakesItsChildrenWithIt) {
    NodeJournal j;
    Node root("root", &j);
    Node* mid = addNode(root, "mid", 0, j);
    addNode(*mid, "x", 0, j);
    addNode(*mid, "y", 0, j);
    j.lines.clear();
    root.removeChild(mid);
    EXPECT_THAT(j.lines,
                ElementsAre("root.childRemoved mid", "root.descendantRemoved mid", "destroyed mid",
                            // mid's own overrides are gone by now; its ancestors still hear
                            // nothing because mid was detached first
                            "destroyed x", "destroyed y"));
}

TEST(ComponentTreeTest, IsChildAndIsSelfOrDescendant) {
    NodeJournal j;
    Node root("root", &j);
    Node* a = addNode(root, "a", 0, j);
    Node* b = addNode(*a, "b", 0, j);
    Node stranger("stranger", &j);
    EXPECT_TRUE(root.isChild(a));
    EXPECT_FALSE(root.isChild(b));
    EXPECT_FALSE(root.isChild(nullptr));
    EXPECT_TRUE(root.isSelfOrDescendant(&root));
    EXPECT_TRUE(root.isSelfOrDescendant(b));
    EXPECT_FALSE(root.isSelfOrDescendant(&stranger));
    EXPECT_FALSE(root.isSelfOrDescendant(nullptr));
    EXPECT_FALSE(b->isSelfOrDescendant(a));
}

TEST(ComponentHandleTest, AHandleGoesEmptyWhenItsComponentIsDestroyedButSurvivesRestacking) {
    NodeJournal j;
    Node root("root", &j);
    Node* a = addNode(root, "a", 0, j);
    addNode(root, "b", 0, j);
    ComponentHandle<Node> handle(a);
    EXPECT_EQ(handle.get(), a);
    EXPECT_TRUE(handle.refersTo(a));

    // Restacking or bringing to front detaches and re-attaches: the handle stays.
    a->setZ(-1);
    root.bringChildToFront(a);
    EXPECT_EQ(handle.get(), a);

    // Detached but kept alive elsewhere: still the same component.
    Ref<Node> keep(a);
    root.removeChild(a);
    EXPECT_EQ(handle.get(), a);
    keep.reset(); // destroyed now
    EXPECT_EQ(handle.get(), nullptr);
    EXPECT_FALSE(handle);

    // A new component, possibly at the same address, is not the old one.
    Node* c = addNode(root, "c", 0, j);
    EXPECT_FALSE(handle.refersTo(c));
    EXPECT_EQ(ComponentHandle<Node>().get(), nullptr);
}

TEST(ComponentHandleTest, HandlesAreEmptyWhileTheComponentIsBeingDestroyed) {
    // An ancestor notified of a child's removal during the child's own destruction must not
    // reach the half-destroyed child through its handles.
    struct Watcher : Component {
        ComponentHandle<InputableComponent> watched;
        bool sawLive = false;
        void descendantRemoved(Component*) override { sawLive = watched.get() != nullptr; }
    };
    Watcher root;
    std::optional<InputableComponent> child;
    child.emplace();
    child->setVisible(true);
    root.addChild(&*child);
    root.watched = ComponentHandle<InputableComponent>(&*child);
    child.reset(); // destroyed while attached: it leaves its parent from its destructor
    EXPECT_TRUE(root.children().empty());
    EXPECT_FALSE(root.sawLive);
    EXPECT_FALSE(root.watched);
}

} // namespace
