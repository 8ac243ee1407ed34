#pragma once

// A small scene for transition tests: a root, the transition's target and one coloured box in
// it, a fake clock driving the timer tasks, and a back buffer the scene paints into.

#include "image/draw.h"
#include "imagemodel/image.h"
#include "layers/imageeffector.h"
#include "screen/canvas.h"
#include "screen/component.h"
#include "support/fakeclock.h"

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace effecttest {

using kelp::image::Argb;
using kelp::imagecompo::Component;
using kelp::imagecompo::Ref;

inline kelp::image::ImageBitmap* bitmapOf(kelp::screen2d::Canvas& canvas) {
    return dynamic_cast<kelp::image::ImageBitmap*>(canvas.target.get());
}

// Paints its bounds with a colour, or with a picture function of the position.
class Box : public Component {
public:
    void paintSelf(kelp::screen2d::Canvas& canvas) override {
        kelp::image::ImageBitmap* image = bitmapOf(canvas);
        if (picture) {
            for (int32_t y = 0; y < bounds().height; ++y) {
                for (int32_t x = 0; x < bounds().width; ++x) {
                    kelp::image::plotPixel(image, x, y, picture(x, y));
                }
            }
            return;
        }
        kelp::image::fillRect(image, 0, 0, bounds().width, bounds().height, colour);
    }
    // Changes the colour and reports the change.
    void paint(Argb c) {
        colour = c;
        picture = nullptr;
        repaint();
    }
    Argb colour = 0xFF000000u;
    std::function<Argb(int32_t, int32_t)> picture;
};

// The transition's target: lets the effector draw while it is claimed, as the areas do.
class Target : public Component {
public:
    void paintSelf(kelp::screen2d::Canvas& canvas) override {
        if (effector != nullptr && effector->getTarget() == this) {
            effector->drawOverlay(bitmapOf(canvas));
        }
    }
    nov::ImageEffector* effector = nullptr;
};

// Records the listener calls in order.
class Journal : public nov::ImageEffector::Listener {
public:
    void onTargetSet() override { calls.push_back("set"); }
    void onBeforeCaptureOld() override { calls.push_back("old"); }
    void onBeforeCaptureNew() override { calls.push_back("new"); }
    void onTargetReleased() override { calls.push_back("released"); }
    int32_t count(const std::string& what) const {
        int32_t n = 0;
        for (const std::string& c : calls) {
            n += c == what ? 1 : 0;
        }
        return n;
    }
    std::vector<std::string> calls;
};

constexpr Argb kBlack = 0xFF000000u;
constexpr Argb kWhite = 0xFFFFFFFFu;

class Scene {
public:
    Scene(int32_t w, int32_t h) : width(w), height(h), effector(w, h) {
        root = kelp::imagecompo::makeComponent<Component>();
        root->setBounds(Rect{0, 0, w, h});
        root->setVisible(true);
        Ref<Target> t = kelp::imagecompo::makeComponent<Target>();
        t->effector = &effector;
        t->setBounds(Rect{0, 0, w, h});
        t->setVisible(true);
        root->addChild(t.get());
        target = t.get();
        Ref<Box> b = kelp::imagecompo::makeComponent<Box>();
        b->setBounds(Rect{0, 0, w, h});
        b->setVisible(true);
        target->addChild(b.get());
        box = b.get();
        journal = std::make_shared<Journal>();
        effector.addListener(journal);
        screen = kelp::image::newImageBRGB(w, h, 4, false);
    }

    // The usual road up to start: claim, capture the old picture, freeze, change the scene,
    // capture the new one.
    void prepare(Argb oldColour = kBlack, Argb newColour = kWhite) {
        box->paint(oldColour);
        ASSERT_TRUE(effector.setTarget(target));
        ASSERT_TRUE(effector.captureTarget(nov::ImageEffector::kCaptureOld));
        effector.resetWorkImage();
        effector.suspendTarget();
        box->paint(newColour);
        ASSERT_TRUE(effector.captureTarget(nov::ImageEffector::kCaptureNew));
    }

    void startWithCallback(int32_t duration, int32_t type) {
        effector.start(duration, type);
        effector.setCompletionCallback([this] { ++completions; });
    }

    // Moves the fake clock on and runs the due timer tasks.
    void advance(uint64_t ms) {
        clock.advanceMs(ms);
        kelp::core::GlobalTimerTaskManager::instance().runDueTasks(clock.now());
    }
    // Steps the clock until the effector is idle (at most limit steps); false when it is not.
    bool runToEnd(uint64_t stepMs = 16, int32_t limit = 100000) {
        for (int32_t i = 0; i < limit && effector.getState() != nov::ImageEffector::kIdle; ++i) {
            advance(stepMs);
        }
        return effector.getState() == nov::ImageEffector::kIdle;
    }

    // What the screen shows now.
    const kelp::image::ImageBRGB& paintScreen() {
        screen->originX = 0;
        screen->originY = 0;
        screen->setClipRect(Rect{0, 0, width, height});
        kelp::image::clearRect(screen.get(), 0, 0, width, height, 0xFF102030u);
        kelp::screen2d::Canvas canvas(screen, nullptr);
        root->paintVisible(canvas);
        return *screen;
    }
    Argb screenAt(int32_t x, int32_t y) {
        return kelp::image::readPixelArgb(screen.get(), x, y);
    }
    Argb outputAt(int32_t x, int32_t y) {
        return kelp::image::readPixelArgb(effector.outputImage().get(), x, y);
    }

    int32_t width;
    int32_t height;
    quaven::test::FakeClock clock;
    nov::ImageEffector effector;
    Ref<Component> root;
    Target* target = nullptr;
    Box* box = nullptr;
    std::shared_ptr<Journal> journal;
    std::shared_ptr<kelp::image::ImageBRGB> screen;
    int32_t completions = 0;
};

} // namespace effecttest
