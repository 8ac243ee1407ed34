/*
 * Checks that messages posted to the message pump reach the right listener operation once the pump
 * is drained. Mouse, key and focus messages are routed by their kind, and the posting helpers skip
 * null entries. Routed mouse events go by list, and handled or orphaned routed messages are
 * dropped. Each test posts, calls deliverAll, and compares the journal of strings its recording
 * listeners appended. The routed tests also track the reference count of the shared args, which
 * goes up by one per queued message and back down as each is delivered or dropped.
 */
#include "compotest.h"
#include "inputtest.h"
#include "platform/frame/smallblockpool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using inputtest::deliverAll;
using inputtest::NamedInput;
using inputtest::nameOf;
using inputtest::RecordingFocusListener;
using inputtest::RecordingKeyListener;
using kelp::core::MessagePump;
using kelp::core::SmallBlockPool;
using kelp::imagecompo::FocusEvent;
using kelp::imagecompo::FocusEventMessage;
using kelp::imagecompo::KeyEvent;
using kelp::imagecompo::KeyEventMessage;
using kelp::imagecompo::MouseEvent;
using kelp::imagecompo::MouseEventMessage;
using kelp::imagecompo::MouseListener;
using kelp::imagecompo::Ref;
using kelp::imagecompo::RoutedList;
using kelp::imagecompo::RoutedMouseEvent;
using kelp::imagecompo::RoutedMouseEventArgs;
using kelp::imagecompo::RoutedMouseEventListener;
using kelp::imagecompo::RoutedMouseEventMessage;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class EventsTest : public ::testing::Test {
protected:
    // Draining in both SetUp and TearDown keeps messages left queued by one test from being
    // delivered during another.
    void SetUp() override { deliverAll(); }
    void TearDown() override { deliverAll(); }
};

// Journals each operation as its name plus the event's coordinates, such as "mouseMoved 3,2". The
// macro stringizes the operation name, so the entry always matches the method that ran.
class RecordingMouseListener : public MouseListener {
public:
    explicit RecordingMouseListener(std::vector<std::string>* journal) : journal_(journal) {}
#define RECORD(op)                                                                                 \
    void op(const MouseEvent& e) override {                                                        \
        journal_->push_back(#op " " + std::to_string(e.x) + "," + std::to_string(e.y));            \
    }
    RECORD(mouseEntered)
    RECORD(mouseExited)
    RECORD(leftButtonClicked)
    RECORD(leftButtonPressed)
    RECORD(leftButtonReleased)
    RECORD(rightButtonClicked)
    RECORD(rightButtonPressed)
    RECORD(rightButtonReleased)
    RECORD(middleButtonClicked)
    RECORD(middleButtonPressed)
    RECORD(middleButtonReleased)
    RECORD(mouseMoved)
    RECORD(reservedMouseEvent)
    RECORD(mouseWheelMoved)
#undef RECORD

private:
    std::vector<std::string>* journal_;
};

// Kinds -1 to 15 straddle the range 0 to 13, where kind n is expected to call the operation named
// at expected[n]. x is set to the kind so the entries differ: kind 3 must give exactly
// "leftButtonPressed 3,2", while -1, 14 and 15 must call nothing.
TEST_F(EventsTest, MouseMessagesCallTheOperationOfTheirKind) {
    const char* expected[] = {"mouseEntered",        "mouseExited",          "leftButtonClicked",
                              "leftButtonPressed",   "leftButtonReleased",   "rightButtonClicked",
                              "rightButtonPressed",  "rightButtonReleased",  "middleButtonClicked",
                              "middleButtonPressed", "middleButtonReleased", "mouseMoved",
                              "reservedMouseEvent",  "mouseWheelMoved"};
    std::vector<std::string> journal;
    RecordingMouseListener listener(&journal);
    for (int32_t kind = -1; kind <= 15; ++kind) {
        SCOPED_TRACE(kind);
        // Cleared each round, so ElementsAre checks that one message made exactly one call.
        journal.clear();
        MouseEvent e;
        e.kind = kind;
        e.x = kind;
        e.y = 2;
        MessagePump::post<MouseEventMessage>(&listener, e);
        deliverAll();
        if (kind >= 0 && kind <= 13) {
            EXPECT_THAT(journal, ElementsAre(std::string(expected[kind]) + " " +
                                             std::to_string(kind) + ",2"));
        } else {
            EXPECT_THAT(journal, IsEmpty());
        }
    }
}

// All five key messages are posted before a single drain, so the journal also checks delivery in
// posting order. The code is 60 plus the kind, so kind 1 gives "k keyUp 61", while kinds 3 and -1
// are expected to be ignored.
TEST_F(EventsTest, KeyAndFocusMessagesCallTheOperationOfTheirKind) {
    std::vector<std::string> journal;
    RecordingKeyListener keys("k", &journal);
    for (int32_t kind : {0, 1, 2, 3, -1}) {
        KeyEvent e;
        e.kind = kind;
        e.code = 60 + kind;
        MessagePump::post<KeyEventMessage>(&keys, e);
    }
    deliverAll();
    EXPECT_THAT(journal, ElementsAre("k keyDown 60", "k keyUp 61", "k keyChar 62"));

    journal.clear();
    NamedInput c("c");
    RecordingFocusListener focus(&journal);
    // Focus kind 1 is expected to mean lost and kind 0 gained, and kind 2 to call nothing.
    for (int32_t kind : {1, 0, 2}) {
        MessagePump::post<FocusEventMessage>(&focus, FocusEvent{&c, kind});
    }
    deliverAll();
    EXPECT_THAT(journal, ElementsAre("c lost", "c gained"));
}

TEST_F(EventsTest, PostingSkipsEmptyEntriesAndUsesPoolBlocks) {
    std::vector<std::string> journal;
    RecordingKeyListener first("first", &journal);
    RecordingKeyListener last("last", &journal);
    // The index is read just before posting, so the check does not depend on how many blocks
    // earlier tests used. The modulo covers wrap-around: with before equal to kBlockCount - 1 the
    // expected index is 1.
    const size_t before = SmallBlockPool::nextIndex();
    KeyEvent e;
    e.code = 7;
    // The null entry gets no message: only first and last are posted, in list order, so the pool
    // index moves by two.
    kelp::imagecompo::postKeyEvent({&first, nullptr, &last}, e);
    // Two messages, each in the next pool block: no heap allocation for them.
    EXPECT_EQ(SmallBlockPool::nextIndex(), (before + 2) % SmallBlockPool::kBlockCount);
    deliverAll();
    EXPECT_THAT(journal, ElementsAre("first keyDown 7", "last keyDown 7"));

    journal.clear();
    RecordingFocusListener focus(&journal);
    NamedInput c("c");
    // A null focus listener is skipped the same way. This message is posted before the mouse
    // messages and is expected first in the journal.
    kelp::imagecompo::postFocusEvent({nullptr, &focus}, FocusEvent{&c, 0});
    RecordingMouseListener mouse(&journal);
    MouseEvent m;
    m.kind = kelp::imagecompo::kMouseMoved;
    // The same listener listed twice gets two messages, so duplicates are not merged. The event's
    // x and y are never set here, and the expected entries read 0,0.
    kelp::imagecompo::postMouseEvent({&mouse, nullptr, &mouse}, m);
    deliverAll();
    EXPECT_THAT(journal, ElementsAre("c gained", "mouseMoved 0,0", "mouseMoved 0,0"));
}

// Records each routed delivery with the component it came from; may stop the event.
class RecordingRoutedListener : public RoutedMouseEventListener {
public:
    RecordingRoutedListener(std::string name, std::vector<std::string>* journal)
        : name_(std::move(name)), journal_(journal) {}
#define RECORD(op)                                                                                 \
    void op(RoutedMouseEventArgs& args) override {                                                 \
        record(#op, args);                                                                         \
    }
    RECORD(onMouseEnter)
    RECORD(onMouseLeave)
    RECORD(onMouseLeftButtonDown)
    RECORD(onPreviewMouseLeftButtonDown)
    RECORD(onMouseLeftButtonUp)
    RECORD(onPreviewMouseLeftButtonUp)
    RECORD(onMouseRightButtonDown)
    RECORD(onPreviewMouseRightButtonDown)
    RECORD(onMouseRightButtonUp)
    RECORD(onPreviewMouseRightButtonUp)
    RECORD(onMouseMiddleButtonDown)
    RECORD(onPreviewMouseMiddleButtonDown)
    RECORD(onMouseMiddleButtonUp)
    RECORD(onPreviewMouseMiddleButtonUp)
    RECORD(onMouseMove)
    RECORD(onPreviewMouseMove)
    RECORD(onMouseWheel)
    RECORD(onPreviewMouseWheel)
#undef RECORD
    bool stop = false;

private:
    // Appends "name op current=... source=...". With stop set it marks args handled after
    // recording, so the listener that stops still appears in the journal and only later deliveries
    // of the same args are affected.
    void record(const char* op, RoutedMouseEventArgs& args) {
        journal_->push_back(name_ + " " + op + " current=" + nameOf(args.current) +
                            " source=" + nameOf(args.event.source));
        if (stop) {
            args.handled = true;
        }
    }
    std::string name_;
    std::vector<std::string>* journal_;
};

TEST_F(EventsTest, EachRoutedListReachesItsOwnOperation) {
    // Operation names in RoutedList index order, with the preview before the plain operation for
    // each button, so expected[list] is the one operation that list should reach.
    const char* expected[] = {"onMouseEnter",
                              "onMouseLeave",
                              "onPreviewMouseLeftButtonDown",
                              "onMouseLeftButtonDown",
                              "onPreviewMouseLeftButtonUp",
                              "onMouseLeftButtonUp",
                              "onPreviewMouseRightButtonDown",
                              "onMouseRightButtonDown",
                              "onPreviewMouseRightButtonUp",
                              "onMouseRightButtonUp",
                              "onPreviewMouseMiddleButtonDown",
                              "onMouseMiddleButtonDown",
                              "onPreviewMouseMiddleButtonUp",
                              "onMouseMiddleButtonUp",
                              "onPreviewMouseMove",
                              "onMouseMove",
                              "onPreviewMouseWheel",
                              "onMouseWheel"};
    for (int32_t list = 0; list < kelp::imagecompo::kRoutedListCount; ++list) {
        SCOPED_TRACE(expected[list]);
        std::vector<std::string> journal;
        RecordingRoutedListener listener("l", &journal);
        NamedInput c("c");
        c.addRoutedListener(RoutedList(list), &listener);
        Ref<RoutedMouseEventArgs> args = RoutedMouseEventArgs::create(RoutedMouseEvent{&c});
        // The same args is posted once to every list, yet only the list the listener joined may
        // add a journal entry. Source and current are both c because the event is built with c as
        // its source.
        for (int32_t other = 0; other < kelp::imagecompo::kRoutedListCount; ++other) {
            c.postRoutedEvent(RoutedList(other), args);
        }
        deliverAll();
        EXPECT_THAT(journal,
                    ElementsAre("l " + std::string(expected[list]) + " current=c source=c"));
    }
}

TEST_F(EventsTest, AHandledRoutedEventSilencesTheDeliveriesStillQueued) {
    std::vector<std::string> journal;
    NamedInput root("root");
    NamedInput target("target");
    RecordingRoutedListener first("first", &journal);
    RecordingRoutedListener second("second", &journal);
    RecordingRoutedListener third("third", &journal);
    root.addRoutedListener(RoutedList::PreviewLeftButtonDown, &first);
    target.addRoutedListener(RoutedList::LeftButtonDown, &second);
    root.addRoutedListener(RoutedList::LeftButtonDown, &third);

    for (bool stopAtFirst : {false, true}) {
        SCOPED_TRACE(stopAtFirst);
        journal.clear();
        first.stop = stopAtFirst;
        RoutedMouseEvent e;
        e.source = &target;
        e.kind = kelp::imagecompo::kRoutedLeftDown;
        Ref<RoutedMouseEventArgs> args = RoutedMouseEventArgs::create(e);
        // The three posts run preview on root, then target, then root again, all sharing one args.
        // Handling it at the first delivery is expected to silence the two still queued.
        root.postRoutedEvent(RoutedList::PreviewLeftButtonDown, args);
        target.postRoutedEvent(RoutedList::LeftButtonDown, args);
        root.postRoutedEvent(RoutedList::LeftButtonDown, args);
        EXPECT_EQ(args->refCount(), 4); // ours and one per queued message
        deliverAll();
        EXPECT_EQ(args->refCount(), 1); // every message has let go
        if (stopAtFirst) {
            EXPECT_THAT(journal, ElementsAre("first onPreviewMouseLeftButtonDown current=root "
                                             "source=target"));
            // The handled flag stays set on the shared args after the pump has drained.
            EXPECT_TRUE(args->handled);
        } else {
            EXPECT_THAT(journal,
                        ElementsAre("first onPreviewMouseLeftButtonDown current=root source=target",
                                    "second onMouseLeftButtonDown current=target source=target",
                                    "third onMouseLeftButtonDown current=root source=target"));
        }
    }
}

TEST_F(EventsTest, DestroyingAListenerDropsItsQueuedMessages) {
    std::vector<std::string> journal;
    NamedInput c("c");
    RecordingRoutedListener kept("kept", &journal);
    auto doomed = std::make_unique<RecordingRoutedListener>("doomed", &journal);
    c.addRoutedListener(RoutedList::MouseMove, doomed.get());
    c.addRoutedListener(RoutedList::MouseMove, &kept);
    Ref<RoutedMouseEventArgs> args = RoutedMouseEventArgs::create(RoutedMouseEvent{&c});
    c.postRoutedEvent(RoutedList::MouseMove, args);
    c.postRoutedEvent(RoutedList::MouseMove, args);
    // Each of the two posts fans out to both listeners: four queued messages plus the local
    // reference give a count of 5.
    EXPECT_EQ(args->refCount(), 5);
    // Removing the listener before destroying it keeps the component's list from holding a pointer
    // to the freed listener.
    c.removeRoutedListener(RoutedList::MouseMove, doomed.get());
    doomed.reset();
    EXPECT_EQ(args->refCount(), 3); // its two messages are gone, and their references
    deliverAll();
    EXPECT_THAT(journal, ElementsAre("kept onMouseMove current=c source=c",
                                     "kept onMouseMove current=c source=c"));
    // Both remaining messages have been delivered and released their references.
    EXPECT_EQ(args->refCount(), 1);

    // A plain key message is expected to be dropped the same way when its listener is destroyed
    // before delivery. Clearing the journal after the reset leaves only what deliverAll adds.
    auto keys = std::make_unique<RecordingKeyListener>("keys", &journal);
    MessagePump::post<KeyEventMessage>(keys.get(), KeyEvent{});
    keys.reset();
    journal.clear();
    deliverAll();
    EXPECT_THAT(journal, IsEmpty());
}

} // namespace
