// UI toolkit hot paths: widget construction against a registry of rules (every property lookup
// walks the matching rules), a window-sized layout pass, and a tiled frame painted over a
// window-sized rectangle (tiles cut by the clip, never scaled).
#include "image/draw.h"
#include "imagemodel/image.h"
#include "screen/inputablecomponent.h"
#include "ui/stylesheet/layouts.h"
#include "ui/stylesheet/shapes.h"
#include "ui/widgets/stylerules.h"
#include "ui/widgets/uicomponent.h"
#include "ui/widgets/uiimages.h"

#include <benchmark/benchmark.h>
#include <map>
#include <memory>
#include <string>

namespace {

using kelp::imagecompo::makeComponent;
using kelp::rux::LayoutProperty;
using kelp::rux::StyleRule;
using kelp::rux::StyleRuleRegistry;

// A widget whose type name is "Box", visible from construction, with a fixed preferred size of 20
// x 10.
class Box : public kelp::rux::UIComponentWithBG {
public:
    Box(kelp::imagecompo::InputableComponent* parent, std::string id, std::string cls)
        : UIComponentWithBG(parent, std::move(id), std::move(cls), "Box") {
        setVisible(true);
    }
    kelp::rux::Size getPreferredSize() override { return {20, 10}; }
};

// n rules: a third by type, a third by class and a third by a two-step chain; each sets five
// properties.
void fillRegistry(int n) {
    StyleRuleRegistry::instance().clear();
    for (int i = 0; i < n; ++i) {
        StyleRule r;
        // k cycles through 0 to 49. For example, i = 6 gives a type rule for "Box", i = 3 gives
        // one for "Other3", i = 7 a class rule for "c7", and i = 8 the chain "Box" with "outer8",
        // then descendant "c8".
        const std::string k = std::to_string(i % 50);
        switch (i % 3) {
        case 0:
            r.addStep(i % 2 == 0 ? "Box" : "Other" + k, "", "");
            break;
        case 1:
            r.addStep("", "", "c" + k);
            break;
        default:
            r.addStep("Box", "", "outer" + k);
            r.addCombinator(kelp::rux::kDescendantCombinator);
            r.addStep("", "", "c" + k);
            break;
        }
        // Every rule sets all five properties to i pixels.
        for (const char* p : {"width", "margin-left", "padding-top", "spring-right", "opacity"}) {
            r.setProperty(p, LayoutProperty::pixels(i));
        }
        StyleRuleRegistry::instance().addRule(r);
    }
}

void BM_WidgetConstruction(benchmark::State& state) {
    fillRegistry(int(state.range(0)));
    kelp::imagecompo::InputableComponent root;
    // The parent carries class outer7 and the child class c7. Among the rules, i = 7 names c7 by
    // class, and i = 107 names the outer7-to-c7 chain once there are at least 108 rules.
    auto outer = makeComponent<Box>(&root, "", "outer7");
    for (auto _ : state) {
        // Each iteration builds one child, reads its width, and detaches it again, so the parent's
        // child list does not grow.
        auto b = makeComponent<Box>(outer.get(), "x", "c7");
        benchmark::DoNotOptimize(b->width());
        outer->removeChild(b.get());
    }
    // Cleared so the rules do not leak into later benchmarks.
    StyleRuleRegistry::instance().clear();
}
BENCHMARK(BM_WidgetConstruction)->Arg(30)->Arg(300)->Arg(3000);

void BM_FlowLayoutPass(benchmark::State& state) {
    StyleRuleRegistry::instance().clear();
    kelp::imagecompo::InputableComponent root;
    auto container = makeComponent<Box>(&root, "", "");
    container->setLayout(std::make_shared<kelp::rux::FlowLayout>(5, 5, 0, 1, 3, false));
    for (int i = 0; i < state.range(0); ++i) {
        // Children attach through the parent argument; the returned pointer is not kept here.
        makeComponent<Box>(container.get(), "", "");
    }
    for (auto _ : state) {
        // The same window size on every pass, so each iteration is one full layout of the
        // children.
        container->setSize({1280, 720}, {1280, 720});
    }
}
BENCHMARK(BM_FlowLayoutPass)->Arg(10)->Arg(100);

class Loader : public kelp::rux::ImageLoader {
public:
    // std::map::operator[] inserts an empty pointer for an unknown id, so a missing tile loads as
    // null.
    std::shared_ptr<kelp::image::Image> load(int32_t id) override { return images[id]; }
    std::map<int32_t, std::shared_ptr<kelp::image::Image>> images;
};

void BM_TiledShapePaint(benchmark::State& state) {
    auto loader = std::make_shared<Loader>();
    const int sizes[9][2] = {{16, 16}, {16, 16}, {16, 16}, {16, 16}, {8, 16},
                             {16, 8},  {16, 8},  {8, 16},  {8, 8}};
    // Nine tiles: four of 16 x 16, two of 8 x 16, two of 16 x 8, and one of 8 x 8, each filled
    // with a single colour.
    for (int i = 0; i < 9; ++i) {
        std::shared_ptr<kelp::image::ImageBitmap> image =
            kelp::image::newImageBARGB(sizes[i][0], sizes[i][1], true);
        kelp::image::clearRect(image.get(), 0, 0, sizes[i][0], sizes[i][1], 0xC0406080u);
        loader->images[i] = image;
    }
    // The loader is installed globally before acquire loads the tiles. It is removed only after
    // release.
    kelp::rux::setImageLoader(loader);
    kelp::rux::TiledImageShape shape({0, 1, 2, 3, 4, 5, 6, 7, 8}, {}, 1);
    shape.acquire();
    const int32_t w = int32_t(state.range(0));
    // A 16:9 target: 640 gives 360 rows, 1280 gives 720.
    const int32_t h = w * 9 / 16;
    auto target = kelp::image::newImageBARGB(w, h, true);
    for (auto _ : state) {
        shape.paint(*target, Rect{0, 0, w, h}, 255);
    }
    // Items are pixels painted; a 1280-wide run counts 921,600 per iteration.
    state.SetItemsProcessed(state.iterations() * int64_t(w) * h);
    shape.release();
    kelp::rux::setImageLoader(nullptr);
}
BENCHMARK(BM_TiledShapePaint)->Arg(640)->Arg(1280);

} // namespace

BENCHMARK_MAIN();
