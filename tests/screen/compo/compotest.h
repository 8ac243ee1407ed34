#pragma once

#include "imagemodel/rect.h"
#include "screen/canvas.h"
#include "screen/component.h"
#include "screen/screen2d.h"
#include "support/rectprint.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace compotest {

using kelp::imagecompo::Component;
using kelp::imagecompo::makeComponent;
using kelp::imagecompo::Ref;

// A parentless root that records every area reported to it, in its own coordinates.
class RecordingRoot : public Component {
public:
    RecordingRoot() {
        setVisible(true);
        setBounds(Rect{0, 0, 1000, 1000});
        reports.clear();
    }
    void invalidateRect(const Rect& rect) override { reports.push_back(rect); }
    std::vector<Rect> reports;
};

// A component that writes its name into a shared journal when it paints, with the clip it got.
class LoggingComponent : public Component {
public:
    LoggingComponent(std::string name, std::vector<std::string>* journal)
        : name_(std::move(name)), journal_(journal) {}
    void paintSelf(kelp::screen2d::Canvas& /*canvas*/) override {
        if (journal_ != nullptr) {
            journal_->push_back(name_);
        }
    }
    const std::string& name() const { return name_; }

private:
    std::string name_;
    std::vector<std::string>* journal_;
};

// A visible child of parent with the given geometry (a plain Component unless T says otherwise).
template <class T = Component, class... Args>
T* addVisible(Component& parent, Rect bounds, int32_t x = 0, int32_t y = 0, int32_t z = 0,
              Args&&... args) {
    Ref<T> child = makeComponent<T>(std::forward<Args>(args)...);
    child->setBounds(bounds);
    child->setPosition(x, y);
    child->setZ(z);
    child->setVisible(true);
    parent.addChild(child.get());
    return child.get(); // the parent holds it now
}

// A screen that records what the root tells it.
class RecordingScreen : public kelp::screen2d::Screen2D {
public:
    RecordingScreen(int32_t w, int32_t h) : width_(w), height_(h) {}

    kelp::screen2d::Canvas* canvas() override { return canvasPtr; }
    bool busy() override { return false; }
    bool needsFullRedraw() override { return fullRedraw; }
    void updateRect(int32_t x, int32_t y, int32_t w, int32_t h) override {
        calls.push_back("updateRect " + std::to_string(x) + "," + std::to_string(y) + "," +
                        std::to_string(w) + "," + std::to_string(h));
    }
    void updateAll() override { calls.push_back("updateAll"); }
    void endUpdate() override { calls.push_back("endUpdate"); }
    void flip() override { calls.push_back("flip"); }
    bool supportsPartialUpdate() override { return partial; }
    int32_t width() override { return width_; }
    int32_t height() override { return height_; }
    kelp::screen2d::Screen2DInput* input() override { return nullptr; }

    kelp::screen2d::Canvas* canvasPtr = nullptr;
    bool fullRedraw = false;
    bool partial = true;
    std::vector<std::string> calls;

private:
    int32_t width_;
    int32_t height_;
};

} // namespace compotest
