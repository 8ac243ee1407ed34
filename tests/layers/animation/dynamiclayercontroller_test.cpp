// The dynamic layer controller: animations of layer attributes, their clean-up and the saved
// record with its time rebasing.

#include "enginecore/commands/enginetest.h"
#include "fixtures/iarwriter.h"
#include "layers/animation/layeranimation.h"
#include "layers/dynamiclayercontroller.h"
#include "layers/imageresource.h"
#include "layers/layermanager.h"
#include "platform/frame/messagepump.h"
#include "platform/io/bytearrayoutputstream.h"
#include "platform/io/ioexception.h"
#include "platform/io/memoryinputstream.h"
#include "support/fakeclock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using kelp::animation::AnimationTask;
using kelp::animation::AnimationValues;
using nov::DynamicLayerController;
using nov::LayerAnimationRequest;
using quaven::test::FakeAnimatedLayer;
using quaven::test::FakeClock;
using ::testing::ElementsAre;

// Converts milliseconds into the animation time units, at one million per millisecond.
constexpr std::int64_t kMs = 1'000'000;

std::string saveRecord(DynamicLayerController& controller) {
    kelp::io::ByteArrayOutputStream out;
    controller.save(out);
    return {reinterpret_cast<const char*>(out.data()), out.size()};
}

// Returns load's result; the malformed-record test shows load can also throw IOFormatException.
bool loadRecord(DynamicLayerController& controller, const std::string& bytes) {
    kelp::io::MemoryInputStream in(bytes.data(), bytes.size());
    return controller.load(in);
}

class ControllerTest : public ::testing::Test {
protected:
    // Layers 1 and 2 are registered with the layer manager, and raw pointers to them are kept so
    // tests can read the values animations write.
    ControllerTest() {
        for (std::int32_t id : {1, 2}) {
            auto layer = std::make_shared<FakeAnimatedLayer>();
            fakes_[id] = layer.get();
            layers_.addLayer(layer, false, id);
        }
    }

    LayerAnimationRequest request(std::int32_t layer, std::int32_t attribute,
                                  std::vector<double> values, std::int64_t durationMs) {
        LayerAnimationRequest r;
        r.layerId = layer;
        r.values.attribute = attribute;
        r.values.values = std::move(values);
        r.values.duration = durationMs * kMs;
        return r;
    }
    std::int64_t now() const { return static_cast<std::int64_t>(clock_.now()); }
    // A timely frame tick at the clock's time.
    void frame() { controller_->animationManager().tick(now(), now()); }
    // Moves the clock and the timer manager's task time on.
    void advanceMs(std::uint64_t ms) {
        // The clock and the global timer manager must both be advanced; otherwise due timer tasks
        // would run late or never.
        clock_.advanceMs(ms);
        kelp::core::GlobalTimerTaskManager::instance().runDueTasks(clock_.now());
    }

    FakeClock clock_;
    nov::LayerManager layers_;
    std::map<std::int32_t, FakeAnimatedLayer*> fakes_;
    // Without a reader, no image resources are involved in these tests.
    std::unique_ptr<DynamicLayerController> controller_ =
        std::make_unique<DynamicLayerController>(&layers_, nullptr);
};

TEST_F(ControllerTest, AnimatesALayerAttribute) {
    controller_->addAnimation(request(1, nov::attr::kX, {0, 100}, 1000), 7);
    controller_->animationManager().startTaskNow(7);
    frame();
    advanceMs(400);
    frame();
    // 0 to 100 over 1000 ms gives 40 after 400 ms.
    EXPECT_DOUBLE_EQ(fakes_[1]->values[nov::attr::kX], 40.0);
    EXPECT_EQ(controller_->getIterationCount(7), 0);
    // An unknown id reports no count at all, rather than zero.
    EXPECT_EQ(controller_->getIterationCount(8), std::nullopt);
}

TEST_F(ControllerTest, AddingNeedsALayerWithATargetAndStepsDiscreteAttributes) {
    // Layer 9 does not exist, so no task is created.
    controller_->addAnimation(request(9, nov::attr::kX, {0, 1}, 100), 1);
    EXPECT_FALSE(controller_->animationManager().getTask(1));
    auto asked = request(1, nov::attr::kImage, {3, 4, 5, 6}, 400);
    asked.values.interpolation = AnimationValues::kLinear;
    controller_->addAnimation(asked, 2);
    const auto task = controller_->animationManager().getTask(2);
    ASSERT_TRUE(task);
    EXPECT_EQ(task->getValues().interpolation, AnimationValues::kDiscrete);
    // The image attribute is forced to discrete steps: 4 values over 400 ms are keyed at 0, 100,
    // 200 and 300 ms.
    EXPECT_THAT(task->getValues().keyTimes, ElementsAre(0, 100 * kMs, 200 * kMs, 300 * kMs));
    EXPECT_EQ(task->getValues().target,
              static_cast<kelp::animation::AnimationTargetElement*>(fakes_[1]));
}

TEST_F(ControllerTest, RemovalByIdRangeLayerAndDeletion) {
    for (std::int32_t id = 1; id <= 6; ++id) {
        controller_->addAnimation(request(id % 2 == 0 ? 2 : 1, nov::attr::kX, {0, 1}, 100), id);
    }
    auto ids = [&] {
        std::vector<std::int32_t> out;
        for (const auto& [id, task] : controller_->animationManager().getTasks()) {
            out.push_back(id);
        }
        return out;
    };
    // The range is inclusive, and a first id above the last removes nothing; 3 to 4 then removes
    // ids 3 and 4.
    controller_->removeAnimationRange(5, 3);
    EXPECT_THAT(ids(), ElementsAre(1, 2, 3, 4, 5, 6));
    controller_->removeAnimationRange(3, 4);
    EXPECT_THAT(ids(), ElementsAre(1, 2, 5, 6));
    // The widest range walks only what exists.
    controller_->removeAnimationRange(INT32_MAX, INT32_MAX);
    controller_->addAnimation(request(1, nov::attr::kX, {0, 1}, 100), INT32_MAX);
    controller_->removeAnimationRange(6, INT32_MAX);
    EXPECT_THAT(ids(), ElementsAre(1, 2, 5));
    // Erasing layer 2 also drops the tasks left on it.
    layers_.eraseLayer(2);
    EXPECT_THAT(ids(), ElementsAre(1, 5));
    controller_->removeLayerAnimations(1);
    EXPECT_TRUE(ids().empty());
    // With no tasks left, nothing stays scheduled.
    EXPECT_FALSE(controller_->animationManager().isScheduled());
}

TEST_F(ControllerTest, SaveLoadResumesWhereTheGameWasSaved) {
    controller_->addAnimation(request(1, nov::attr::kX, {0, 100}, 1000), 1);
    controller_->addAnimation(request(2, nov::attr::kOpacity, {1, 0}, 1000), 2);
    controller_->addAnimation(request(1, nov::attr::kY, {}, 500), 3); // no values: inert
    // Animation 2 is chained to follow animation 1.
    controller_->chainAnimation(2, 1);
    controller_->animationManager().startTaskNow(1);
    frame();
    advanceMs(400);
    frame();
    const std::string saved = saveRecord(*controller_);
    // The record starts with a four-byte tag that load checks.
    EXPECT_EQ(saved.substr(0, 4), "DLC3");
    // Save, load and save again at the same moment: the same bytes.
    ASSERT_TRUE(loadRecord(*controller_, saved));
    EXPECT_EQ(saveRecord(*controller_), saved);

    // Later, in another game: the animation goes on from 400 ms, and B still follows A.
    controller_->removeAllAnimations();
    // The value is changed, and 5000 ms pass, so the load must both reapply the value and rebase
    // the times to the new clock.
    fakes_[1]->values[nov::attr::kX] = -5;
    advanceMs(5000);
    ASSERT_TRUE(loadRecord(*controller_, saved));
    frame();
    // Right after loading, the value is the one it had at save time, 400 ms in.
    EXPECT_DOUBLE_EQ(fakes_[1]->values[nov::attr::kX], 40.0);
    advanceMs(600);
    frame();
    EXPECT_DOUBLE_EQ(fakes_[1]->values[nov::attr::kX], 100.0);
    EXPECT_EQ(controller_->getIterationCount(1), 1);
    // Once animation 1 finishes, the chained animation 2 runs.
    EXPECT_EQ(controller_->animationManager().getTask(2)->getState(), AnimationTask::kRunning);
}

TEST_F(ControllerTest, MalformedRecords) {
    controller_->addAnimation(request(1, nov::attr::kX, {0, 50, 100}, 1000), 1);
    controller_->animationManager().startTaskNow(1);
    const std::string saved = saveRecord(*controller_);
    for (std::size_t length = 0; length < saved.size(); ++length) {
        // Every shorter prefix of a valid record must throw rather than load part of it.
        EXPECT_THROW(loadRecord(*controller_, saved.substr(0, length)), kelp::io::IOFormatException)
            << length;
    }
    std::string foreign = saved;
    foreign[3] = '2';
    // A record whose tag differs in its last byte is refused by returning false, and afterwards no
    // tasks remain.
    EXPECT_FALSE(loadRecord(*controller_, foreign));
    EXPECT_TRUE(controller_->animationManager().getTasks().empty());
    // A huge value count is refused before anything is read for it.
    std::string huge = saved;
    // The byte offset of the value count, summed from the sizes of the fields before it.
    const std::size_t countAt = 4 + 8 + 4 + 4 + 8 + 8 + 4 * 5;
    huge.replace(countAt, 4, std::string("\xff\xff\xff\x7f", 4));
    EXPECT_THROW(loadRecord(*controller_, huge), kelp::io::IOFormatException);
}

TEST_F(ControllerTest, RecordsOfMissingLayersAreDropped) {
    controller_->addAnimation(request(2, nov::attr::kX, {0, 100}, 1000), 4);
    controller_->addAnimation(request(1, nov::attr::kX, {0, 100}, 1000), 5);
    // Task 4, on layer 2, is chained to task 5, on layer 1.
    controller_->chainAnimation(4, 5);
    const std::string saved = saveRecord(*controller_);
    layers_.eraseLayer(2);
    ASSERT_TRUE(loadRecord(*controller_, saved));
    EXPECT_FALSE(controller_->animationManager().getTask(4));
    ASSERT_TRUE(controller_->animationManager().getTask(5));
    // The dropped task also disappears from its partner's dependents.
    EXPECT_EQ(controller_->animationManager().getTask(5)->getDependentCount(), 0u);
}

} // namespace

// ---- images of image-valued animations

namespace {

using namespace quaven::fixtures;

// A scenario with three 2 x 1 images "a", "b" and "c".
struct ImageScenario {
    // Writes an archive of three 2 x 1 RGB bitmaps, whose bytes are 0, 40 and 80, into the harness
    // directory.
    ImageScenario() : h(Script().end(), std::nullopt, table()) {
        IarWriter w;
        for (int i = 0; i < 3; ++i) {
            w.add(iarBitmap(iar::kRgb, 2, 1, std::string(6, static_cast<char>(i * 40))));
        }
        const std::string bytes = w.build();
        FILE* f = std::fopen(h.dir.file("pics.iar").c_str(), "wb");
        EXPECT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    static ResourceTableBuilder table() {
        ResourceTableBuilder t;
        for (int i = 0; i < 3; ++i) {
            // The images are named a, b and c and point at archive indices 0 to 2.
            t.entry(std::string(1, static_cast<char>('a' + i)), "image", "file-iar",
                    {{"path", ResourceTableBuilder::Value::of(std::string("pics.iar"))},
                     {"arc-index", ResourceTableBuilder::Value::of(i)}});
        }
        return t;
    }
    quaven::test::EngineHarness h;
};

TEST(ControllerImagesTest, ImageAnimationsKeepTheirImagesWhileTheyExist) {
    ImageScenario s;
    nov::LayerManager layers;
    layers.addLayer(std::make_shared<FakeAnimatedLayer>(), false, 1);
    // With a reader, the controller can load the images an image animation refers to.
    DynamicLayerController controller(&layers, s.h.reader.get());
    LayerAnimationRequest r;
    r.layerId = 1;
    r.values.attribute = nov::attr::kImage;
    r.values.values = {0, 1, 2};
    r.values.duration = 300 * kMs;
    controller.addAnimation(r, 4);
    EXPECT_EQ(controller.preloadedImageCount(4), 3u);
    const std::uint64_t loads = nov::imageResourceLoadCount();
    for (std::int32_t index = 0; index < 3; ++index) {
        EXPECT_TRUE(nov::getImageResource(s.h.reader.get(), index));
    }
    // An unchanged load count shows that the preloaded images are reused while the animation holds
    // them.
    EXPECT_EQ(nov::imageResourceLoadCount(), loads) << "held: nothing is loaded again";

    // Saved by name, and loaded back with the images.
    const std::string bytes = saveRecord(controller);
    EXPECT_NE(bytes.find(std::string("\x01\x00\x00\x00"
                                     "a",
                                     5)),
              std::string::npos);
    ASSERT_TRUE(loadRecord(controller, bytes));
    EXPECT_EQ(controller.preloadedImageCount(4), 3u);
    EXPECT_EQ(controller.animationManager().getTask(4)->getValues().values,
              (std::vector<double>{0, 1, 2}));

    // Replacing the animation releases its images.
    r.preloadImages = false;
    controller.addAnimation(r, 4);
    EXPECT_EQ(controller.preloadedImageCount(4), 0u);
    EXPECT_TRUE(nov::getImageResource(s.h.reader.get(), 0));
    EXPECT_GT(nov::imageResourceLoadCount(), loads);
}

} // namespace
