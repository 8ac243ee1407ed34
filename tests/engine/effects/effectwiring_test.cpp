// The part of the wiring that builds the transition engine and the two areas.

#include "engine/effectwiring.h"
#include "layers/grapharea.h"
#include "layers/imageeffector.h"
#include "layers/layermanager.h"
#include "layers/screenarea.h"
#include "layers/screencmdexecutor.h"
#include "screen/inputablecomponent.h"

#include <gtest/gtest.h>

TEST(EffectWiring, AreasHangUnderTheRootAndAreProtectedLayers) {
    auto root = kelp::imagecompo::makeComponent<kelp::imagecompo::InputableComponent>();
    root->setBounds(Rect{0, 0, 640, 480});
    root->setVisible(true);
    root->setKeyEnabled(true);
    nov::LayerManager layers;
    nov::EffectComponents effects;
    // The null arguments leave out the collaborators this test does not check; a non-null
    // LayerManager is what gets the two areas registered as layers.
    nov::wireEffects(effects, root.get(), 640, 480, nullptr, &layers, nullptr, nullptr);

    ASSERT_TRUE(effects.effector);
    // The effector's output image matches the size given to wireEffects.
    EXPECT_EQ(effects.effector->outputImage()->width, 640);
    EXPECT_EQ(effects.effector->outputImage()->height, 480);
    ASSERT_TRUE(effects.screenArea);
    EXPECT_EQ(effects.screenArea->parent(), root.get());
    EXPECT_EQ(effects.screenArea->bounds(), (Rect{0, 0, 640, 480}));
    EXPECT_TRUE(effects.screenArea->isVisible());
    EXPECT_TRUE(effects.screenArea->isOpaque());
    ASSERT_TRUE(effects.graphArea);
    EXPECT_EQ(effects.graphArea->parent(), effects.screenArea.get());
    // The graph area sits inside the screen area at z 1000.
    EXPECT_EQ(effects.graphArea->z(), 1000);
    EXPECT_TRUE(effects.graphArea->isVisible());

    // The screen area is layer -1 and the graph area is layer -3, and both are protected.
    EXPECT_TRUE(layers.isProtectedLayer(-1));
    EXPECT_TRUE(layers.isProtectedLayer(-3));
    EXPECT_EQ(layers.getLayerComponent(-1), effects.screenArea.get());
    EXPECT_EQ(layers.getLayerComponent(-3), effects.graphArea.get());
    EXPECT_EQ(layers.findLayer(-3).get(), static_cast<nov::ManagedLayer*>(effects.graphArea.get()));

    ASSERT_TRUE(effects.screenCmdExecutor);
    // The screen command executor answers for 144 and 145, and gives 0 for an index past its two
    // commands.
    EXPECT_EQ(effects.screenCmdExecutor->commandId(0), 144);
    EXPECT_EQ(effects.screenCmdExecutor->commandId(1), 145);
    EXPECT_EQ(effects.screenCmdExecutor->commandId(2), 0);

    // Wiring again keeps the components.
    auto* graph = effects.graphArea.get();
    // The second call passes no layer manager and reuses the existing components; root keeps a
    // single child, so the screen area is not attached twice.
    nov::wireEffects(effects, root.get(), 640, 480, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(effects.graphArea.get(), graph);
    EXPECT_EQ(root->children().size(), 1u);
}
