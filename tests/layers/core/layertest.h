#pragma once

// A scene for layer tests: a scenario with image resources in an iar file, a 640 x 480 root
// with a grey backdrop standing where the graph area goes (protected layer -3) and a second
// protected layer -2, the layer manager with the image layer type, and the layer executors
// registered with the decoder. Scripts run phase by phase from labels; paint() renders the
// tree into a 24-bit back buffer.

#include "../../enginecore/commands/enginetest.h"
#include "fixtures/iarwriter.h"
#include "image/draw.h"
#include "imagemodel/image.h"
#include "layers/imagelayer.h"
#include "layers/imagelayercmdexecutor.h"
#include "layers/imageresourcecmdexecutor.h"
#include "layers/layermanager.h"
#include "layers/layermanagercmdexecutor.h"
#include "screen/canvas.h"
#include "screen/component.h"

#include <cstdint>
#include <memory>
#include <string>

namespace layertest {

using namespace quaven::test;
using kelp::image::Argb;
using kelp::imagecompo::Component;
using kelp::imagecompo::Ref;
namespace fx = quaven::fixtures;

inline constexpr int32_t kWidth = 640;
inline constexpr int32_t kHeight = 480;
inline constexpr Argb kBackdrop = 0xFF404040u;
inline constexpr Argb kRed = 0xFFFF0000u;
inline constexpr Argb kBlue = 0xFF0000FFu;

// Resource indexes of the scene's scenario.
enum Res : int32_t {
    rRed = 0,      // 32 x 32 opaque red
    rMarker = 1,   // 32 x 32 red with a 2 x 2 blue marker at its top-left corner
    rBlue10 = 2,   // 10 x 10 opaque blue
    rHalf = 3,     // 32 x 32 green at alpha 128
    rSound = 4,    // an audio resource
    rNoIndex = 5,  // an image entry without "arc-index"
    rRed2 = 6,     // the same picture as rRed under another resource
};

class Backdrop : public Component {
public:
    void paintSelf(kelp::screen2d::Canvas& canvas) override {
        auto* image = dynamic_cast<kelp::image::ImageBitmap*>(canvas.target.get());
        kelp::image::fillRect(image, 0, 0, bounds().width, bounds().height, colour);
    }
    Argb colour = kBackdrop;
};

inline std::string argbPixels(int32_t w, int32_t h, Argb (*colour)(int32_t, int32_t)) {
    std::string bytes;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const Argb c = colour(x, y);
            bytes.push_back(char(c & 0xFF));
            bytes.push_back(char((c >> 8) & 0xFF));
            bytes.push_back(char((c >> 16) & 0xFF));
            bytes.push_back(char((c >> 24) & 0xFF));
        }
    }
    return bytes;
}

inline std::string picturesIar() {
    fx::IarWriter w;
    auto red = [](int32_t, int32_t) -> Argb { return kRed; };
    auto marker = [](int32_t x, int32_t y) -> Argb { return x < 2 && y < 2 ? kBlue : kRed; };
    auto blue = [](int32_t, int32_t) -> Argb { return kBlue; };
    auto half = [](int32_t, int32_t) -> Argb { return 0x8000FF00u; };
    w.add(fx::iarBitmap(fx::iar::kArgb, 32, 32, argbPixels(32, 32, red)));
    w.add(fx::iarBitmap(fx::iar::kArgb, 32, 32, argbPixels(32, 32, marker)));
    w.add(fx::iarBitmap(fx::iar::kArgb, 10, 10, argbPixels(10, 10, blue)));
    w.add(fx::iarBitmap(fx::iar::kArgb, 32, 32, argbPixels(32, 32, half)));
    return w.build();
}

inline fx::ResourceTableBuilder sceneResources() {
    using V = fx::ResourceTableBuilder::Value;
    fx::ResourceTableBuilder r;
    auto pic = [&](const std::string& name, int32_t index) {
        r.entry(name, "image", "file-iar",
                {{"path", V::of(std::string("pics.iar"))}, {"arc-index", V::of(index)}});
    };
    pic("red", 0);
    pic("marker", 1);
    pic("blue10", 2);
    pic("half", 3);
    r.entry("sound", "audio", "file-iar",
            {{"path", V::of(std::string("pics.iar"))}, {"arc-index", V::of(0)}});
    r.entry("noindex", "image", "file-iar", {{"path", V::of(std::string("pics.iar"))}});
    pic("red2", 0);
    return r;
}

inline Argb pixelAt(const kelp::image::Image& image, int32_t x, int32_t y) {
    const uint8_t* p = image.pixels + int64_t(y) * image.pitch() + int64_t(x) * 3;
    return 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

class LayerScene {
public:
    explicit LayerScene(fx::Script s)
        : script(std::move(s)), harness(script, std::nullopt, sceneResources()) {
        writeFile(harness.dir.file("pics.iar"), picturesIar());
        screen = kelp::imagecompo::makeComponent<Component>();
        screen->setBounds(Rect{0, 0, kWidth, kHeight});
        screen->setVisible(true);
        graph = kelp::imagecompo::makeComponent<Backdrop>();
        graph->setBounds(Rect{0, 0, kWidth, kHeight});
        graph->setZ(1000);
        graph->setVisible(true);
        screen->addChild(graph.get());
        text = kelp::imagecompo::makeComponent<Component>();
        text->setVisible(true);
        screen->addChild(text.get());
        layers = std::make_shared<nov::LayerManager>();
        layers->addLayer(std::make_shared<nov::ManagedGlobalLayer>(screen.get()), true, -1);
        layers->addLayer(std::make_shared<nov::ManagedGlobalLayer>(text.get()), true, -2);
        layers->addLayer(std::make_shared<nov::ManagedGlobalLayer>(graph.get()), true, -3);
        layers->registerLayerType(
            std::make_shared<nov::ImageLayerType>(harness.reader.get(), nullptr));
        imageCmds = std::make_shared<nov::ImageLayerCmdExecutor>(layers);
        layerCmds = std::make_shared<nov::LayerManagerCmdExecutor>(layers);
        resourceCmds = std::make_shared<nov::ImageResourceCmdExecutor>(harness.reader);
        harness.decoder->registerExecutor(*imageCmds);
        harness.decoder->registerExecutor(*layerCmds);
        harness.decoder->registerExecutor(*resourceCmds);
    }
    ~LayerScene() {
        layers->reset();
    }

    static void writeFile(const std::string& path, const std::string& bytes) {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

    // Runs the script from a label up to the next end unit.
    void run(const std::string& label) {
        ASSERT_TRUE(harness.decoder->start());
        harness.decoder->codeReader().setPosition(int32_t(script.positionOf(label)));
        for (int turns = 0; turns < 1000; ++turns) {
            TickingClock::turn();
            if (harness.decoder->state() == nov::Decoder::kEnded) {
                return;
            }
        }
        FAIL() << "the phase " << label << " did not end";
    }

    std::shared_ptr<kelp::image::Image> paint() {
        std::shared_ptr<kelp::image::Image> target = kelp::image::newImageBRGB(kWidth, kHeight, 4, false);
        kelp::screen2d::Canvas canvas(target, nullptr);
        screen->paintTree(canvas, nullptr);
        return target;
    }

    nov::ImageLayer* imageLayer(int32_t id) {
        return dynamic_cast<nov::ImageLayer*>(layers->findLayer(id).get());
    }

    fx::Script script;
    EngineHarness harness;
    Ref<Component> screen;
    Ref<Backdrop> graph;
    Ref<Component> text;
    std::shared_ptr<nov::LayerManager> layers;
    std::shared_ptr<nov::ImageLayerCmdExecutor> imageCmds;
    std::shared_ptr<nov::LayerManagerCmdExecutor> layerCmds;
    std::shared_ptr<nov::ImageResourceCmdExecutor> resourceCmds;
};

// An argument list entry setting attribute id to a real.
inline fx::Arg attrArg(int32_t id, double value) {
    return fx::arg(uint8_t(16 + id), realValue(value));
}

} // namespace layertest
