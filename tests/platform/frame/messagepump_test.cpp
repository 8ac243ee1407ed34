/*
 * Exercises the process-wide message pump and the small-block pool that its messages are allocated
 * from. RecordingChangeListener appends "<name>:<value>" to a journal that the test owns. Each
 * test posts through MessagePump::post, drains the queue with run() or deliverAll(), and compares
 * the journal with the expected order. The pump is a single instance shared by all tests, so the
 * fixture drains it on both sides of every test to keep one test's entries out of another's
 * journal. The pool tests step the pool's ring of blocks directly with allocate, free, contains,
 * blockIndex and nextIndex.
 */
#include "platform/frame/eventmessage.h"
#include "platform/frame/messagepump.h"
#include "platform/frame/smallblockpool.h"
#include "support/logcapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using kelp::core::ActionEvent;
using kelp::core::ActionEventMessage;
using kelp::core::ChangeEvent;
using kelp::core::ChangeEventMessage;
using kelp::core::kInfinite;
using kelp::core::MessagePump;
using kelp::core::SmallBlockPool;
using ::testing::ElementsAre;

// Records "<name>:<value>" for every change it receives.
class RecordingChangeListener : public kelp::core::ChangeListener {
public:
    // The journal is held by reference, so it must outlive the listener; the tests pass in the
    // fixture's journal_ or a vector that lives for the whole test.
    RecordingChangeListener(std::string name, std::vector<std::string>& journal)
        : name_(std::move(name)), journal_(journal) {}
    // The entry is recorded before the hook runs, so a delivery still shows in the journal when
    // the hook throws; ThrowingHandlerIsLoggedAndDeliveryContinues relies on this to see "a:1" and
    // "a:2".
    void onChange(const ChangeEvent& event) override {
        journal_.push_back(name_ + ":" + std::to_string(event.value));
        if (onEvent) {
            onEvent(event);
        }
    }
    // Optional per-test hook, empty by default; tests use it to post or throw from inside a
    // delivery.
    std::function<void(const ChangeEvent&)> onEvent;

private:
    std::string name_;
    std::vector<std::string>& journal_;
};

// The event's source is the target listener itself. A nonzero consumed marks the event so that the
// pump skips it, as ConsumedEventsAreNotDelivered checks.
void postChange(RecordingChangeListener* listener, int value, int consumed = 0) {
    ChangeEvent event;
    event.source = listener;
    event.consumed = consumed;
    event.value = value;
    MessagePump::post<ChangeEventMessage>(listener, event);
}

class MessagePumpTest : public ::testing::Test {
protected:
    void SetUp() override {
        MessagePump::instance().deliverAll(); // nothing left over from other tests
    }
    // Runs after the test body's locals are gone, so it also clears entries whose listeners have
    // just gone out of scope, leaving an empty queue for the next test.
    void TearDown() override { MessagePump::instance().deliverAll(); }

    MessagePump& pump() { return MessagePump::instance(); }
    std::vector<std::string> journal_;
};

// Posts five entries, three of them to a listener that is then destroyed. The queue still counts
// all five, only the two for "other" are delivered, in posting order, and afterwards the queue is
// empty and the pump has nothing to wait for.
TEST_F(MessagePumpTest, DestroyedListenerReceivesNothingAndOthersKeepTheirOrder) {
    auto dying = std::make_unique<RecordingChangeListener>("dying", journal_);
    RecordingChangeListener other("other", journal_);
    postChange(dying.get(), 1);
    postChange(&other, 2);
    postChange(dying.get(), 3);
    postChange(&other, 4);
    postChange(dying.get(), 5);
    dying.reset();

    EXPECT_EQ(MessagePump::queuedEntryCount(), 5u) << "dropped entries keep their places";
    // A wait of 0 means there is work now, even though most of the queued entries will be dropped.
    EXPECT_EQ(pump().getWaitTime(0), 0u);
    EXPECT_TRUE(pump().run());
    EXPECT_THAT(journal_, ElementsAre("other:2", "other:4"));
    EXPECT_EQ(MessagePump::queuedEntryCount(), 0u);
    EXPECT_EQ(pump().getWaitTime(0), kInfinite);
}

// A queue that holds only dropped entries still reports zero wait. Delivery then discards them
// without calling anything, and the wait becomes kInfinite.
TEST_F(MessagePumpTest, OnlyDroppedEntriesStillCountAsWork) {
    auto dying = std::make_unique<RecordingChangeListener>("dying", journal_);
    postChange(dying.get(), 1);
    dying.reset();
    EXPECT_EQ(pump().getWaitTime(0), 0u);
    pump().deliverAll();
    EXPECT_TRUE(journal_.empty());
    EXPECT_EQ(pump().getWaitTime(0), kInfinite);
}

// The handler posts only for value 1; without that guard, "a:10" would post again on every
// delivery. The new message comes after "b:2" but is still handled in the same deliverAll.
TEST_F(MessagePumpTest, MessagesPostedByHandlersArriveInTheSameRunAfterTheQueuedOnes) {
    RecordingChangeListener a("a", journal_), b("b", journal_);
    a.onEvent = [&](const ChangeEvent& event) {
        if (event.value == 1) {
            postChange(&a, 10);
        }
    };
    postChange(&a, 1);
    postChange(&b, 2);
    pump().deliverAll();
    EXPECT_THAT(journal_, ElementsAre("a:1", "b:2", "a:10"));
}

// Only the unconsumed second event reaches the listener.
TEST_F(MessagePumpTest, ConsumedEventsAreNotDelivered) {
    RecordingChangeListener a("a", journal_);
    postChange(&a, 1, /*consumed=*/1);
    postChange(&a, 2);
    pump().deliverAll();
    EXPECT_THAT(journal_, ElementsAre("a:2"));
}

// One handler throws a std::runtime_error and another throws a plain int. Neither escapes
// deliverAll, every event is still recorded, and each throw leaves one debug line, the first
// carrying the exception's text.
TEST_F(MessagePumpTest, ThrowingHandlerIsLoggedAndDeliveryContinues) {
    quaven::test::LogCapture log;
    RecordingChangeListener a("a", journal_);
    a.onEvent = [](const ChangeEvent& event) {
        if (event.value == 1) {
            throw std::runtime_error("handler broke");
        }
        if (event.value == 2) {
            throw 7;
        }
    };
    postChange(&a, 1);
    postChange(&a, 2);
    postChange(&a, 3);
    EXPECT_NO_THROW(pump().deliverAll());
    EXPECT_THAT(journal_, ElementsAre("a:1", "a:2", "a:3"));
    EXPECT_TRUE(log.debugContains("handler broke"));
    // Two lines for the two throws: the int is logged too, even though it has no message text.
    EXPECT_EQ(log.debugLines().size(), 2u);
    EXPECT_TRUE(log.boxes().empty()) << "level 3: no message box";
}

// The second action message is posted with consumed set to 1 and is dropped. The two template
// messages call whichever member function was posted with them, passing the stored int, and arrive
// in posting order rather than by handler.
TEST_F(MessagePumpTest, ActionAndTemplateMessagesCallTheChosenHandler) {
    struct Listener : kelp::core::ActionListener {
        void onAction(const ActionEvent& e) override {
            seen.push_back("action " + std::to_string(e.command));
        }
        void onPause(const int& v) { seen.push_back("pause " + std::to_string(v)); }
        void onResume(const int& v) { seen.push_back("resume " + std::to_string(v)); }
        std::vector<std::string> seen;
    } listener;
    ActionEvent action;
    action.command = 5;
    MessagePump::post<ActionEventMessage>(&listener, action);
    action.consumed = 1;
    MessagePump::post<ActionEventMessage>(&listener, action);
    MessagePump::post<kelp::core::TemplateEventMessage<Listener, int>>(&listener,
                                                                       &Listener::onResume, 8);
    MessagePump::post<kelp::core::TemplateEventMessage<Listener, int>>(&listener,
                                                                       &Listener::onPause, 9);
    pump().deliverAll();
    EXPECT_THAT(listener.seen, ElementsAre("action 5", "resume 8", "pause 9"));
}

struct FrameEvent {
    int id = 0;
};

// A virtual destructor and one virtual handler, so the invokers are tried with both a plain and a
// virtual member-function pointer.
class FrameWatcher : public kelp::core::MemFunEventListener {
public:
    virtual ~FrameWatcher() = default;
    void onClosed(const FrameEvent& e) { seen.push_back("closed " + std::to_string(e.id)); }
    virtual void onShown(const FrameEvent& e) { seen.push_back("shown " + std::to_string(e.id)); }
    std::vector<std::string> seen;
};

// Invokers compare equal only when both the object and the member function match. Messages built
// from them reach w1 in posting order, and the message aimed at w3 must be dropped because w3 is
// destroyed before delivery.
TEST_F(MessagePumpTest, MemberFunctionRecordsCompareAndDeliver) {
    using Invoker = kelp::core::MemFun1InvokerImpl<FrameEvent>;
    using Message = kelp::core::TemplateMemFunEventMessage<FrameEvent>;
    FrameWatcher w1, w2;
    const Invoker closed1(&w1, &FrameWatcher::onClosed);
    EXPECT_TRUE(closed1 == Invoker(&w1, &FrameWatcher::onClosed));
    EXPECT_FALSE(closed1 == Invoker(&w2, &FrameWatcher::onClosed));
    EXPECT_FALSE(closed1 == Invoker(&w1, &FrameWatcher::onShown));
    EXPECT_TRUE(Invoker(&w1, &FrameWatcher::onShown) == Invoker(&w1, &FrameWatcher::onShown));
    // getListener returns the object as a MemFunEventListener pointer, which is the base that
    // FrameWatcher derives from.
    EXPECT_EQ(closed1.getListener(), static_cast<kelp::core::MemFunEventListener*>(&w1));

    MessagePump::post<Message>(closed1, FrameEvent{1});
    MessagePump::post<Message>(Invoker(&w1, &FrameWatcher::onShown), FrameEvent{2});
    auto w3 = std::make_unique<FrameWatcher>();
    MessagePump::post<Message>(Invoker(w3.get(), &FrameWatcher::onClosed), FrameEvent{3});
    w3.reset();
    pump().deliverAll();
    EXPECT_THAT(w1.seen, ElementsAre("closed 1", "shown 2"));
}

// Four threads each post 500 values to their own listener. After all threads join and the queue is
// drained, each journal must hold "t:0" through "t:499" in order: posts from one thread keep their
// order, however the threads interleave.
TEST_F(MessagePumpTest, PostsFromManyThreadsArriveInEachThreadsOrder) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 500;
    std::vector<std::unique_ptr<RecordingChangeListener>> listeners;
    std::vector<std::vector<std::string>> journals(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        // Every listener is named "t"; the separate journals, one per thread, tell the threads
        // apart.
        listeners.push_back(std::make_unique<RecordingChangeListener>("t", journals[t]));
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                postChange(listeners[t].get(), i);
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    pump().deliverAll();
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(journals[t].size(), static_cast<std::size_t>(kPerThread));
        for (int i = 0; i < kPerThread; ++i) {
            ASSERT_EQ(journals[t][i], "t:" + std::to_string(i));
        }
    }
}

TEST(SmallBlockPool, RingFallsBackToTheHeapWhileItsNextBlockIsTaken) {
    // Take every block once, so that the ring stands where it started, then keep only block 5.
    std::vector<void*> held;
    for (std::size_t i = 0; i < SmallBlockPool::kBlockCount; ++i) {
        void* p = SmallBlockPool::allocate(100);
        // Requests of 100 bytes fit a block, so each call takes the next block of the ring.
        ASSERT_TRUE(SmallBlockPool::contains(p)) << "the pool should start empty";
        held.push_back(p);
    }
    void* block5 = nullptr;
    for (void* p : held) {
        if (SmallBlockPool::blockIndex(p) == 5) {
            block5 = p;
        } else {
            SmallBlockPool::free(p);
        }
    }
    ASSERT_NE(block5, nullptr);
    held.clear();
    // With every block except block 5 free, each 128-byte allocation takes the next block until
    // the ring points at the one still held.
    while (SmallBlockPool::nextIndex() != 5) {
        held.push_back(SmallBlockPool::allocate(128));
        ASSERT_TRUE(SmallBlockPool::contains(held.back()));
    }

    // Both sizes fit a block, but the ring's next block is taken, so both come from the heap. The
    // ring neither skips past block 5 nor moves.
    void* heap1 = SmallBlockPool::allocate(16);
    void* heap2 = SmallBlockPool::allocate(128);
    EXPECT_FALSE(SmallBlockPool::contains(heap1));
    EXPECT_FALSE(SmallBlockPool::contains(heap2));
    EXPECT_EQ(SmallBlockPool::nextIndex(), 5u) << "the ring waits for block 5";
    // Freeing heap memory leaves the ring's position unchanged.
    SmallBlockPool::free(heap1);
    SmallBlockPool::free(heap2);

    SmallBlockPool::free(block5);
    // Once block 5 is free, the ring hands it out again and moves on to 6.
    EXPECT_EQ(SmallBlockPool::allocate(1), block5);
    EXPECT_EQ(SmallBlockPool::nextIndex(), 6u);
    // Releases every pool block this test took, so later tests start with an empty pool.
    SmallBlockPool::free(block5);
    for (void* p : held) {
        SmallBlockPool::free(p);
    }
}

// 129 bytes is one more than the largest request (128) that the previous test served from the
// pool, so this goes to the heap, and freeing it does not move the ring. A message made with a
// plain new is expected inside the pool.
TEST(SmallBlockPool, LargeRequestsComeFromTheHeapAndMessagesFromThePool) {
    void* big = SmallBlockPool::allocate(129);
    EXPECT_FALSE(SmallBlockPool::contains(big));
    const std::size_t before = SmallBlockPool::nextIndex();
    SmallBlockPool::free(big);
    EXPECT_EQ(SmallBlockPool::nextIndex(), before);

    // The message is never posted, so a null listener is enough for the allocation check.
    kelp::core::ChangeListener* none = nullptr;
    std::unique_ptr<kelp::core::Message> message(new ChangeEventMessage(none, ChangeEvent{}));
    EXPECT_TRUE(SmallBlockPool::contains(message.get()));
}

} // namespace
