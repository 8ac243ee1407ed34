// Reads arbitrary bytes as a "t3t" model file; a model that loads is measured and drawn into a
// small target through a fixed camera, so the renderer meets whatever the reader accepts.
#include "imagemodel/image.h"
#include "layers/camera3d.h"
#include "platform/io/memoryinputstream.h"
#include "scene3d/meshrenderer.h"
#include "scene3d/t3t/meshmodel.h"

#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kelp::gl::t3t;
    kelp::io::MemoryInputStream in(data, size);
    std::shared_ptr<T3TModel> model = loadMeshModelFromStream(in);
    if (!model) {
        return 0;
    }
    const ModelBounds bounds = computeModelBounds(*model);
    (void)bounds;
    static nov::Camera3DManager cameras(64, 48);
    std::shared_ptr<kelp::image::Image> target = kelp::image::newImageBARGB(64, 48, true);
    std::shared_ptr<kelp::image::Image> texture = kelp::image::newImageBARGB(4, 4, true);
    std::vector<int32_t> depth(64 * 48, 0x7FFFFFFF);
    T3TRenderState state(cameras.getViewMatrix(0));
    for (const auto& material : model->materials) {
        state.addTexture(material->textureName, texture);
    }
    state.target = target.get();
    state.depthPixels = depth.data();
    state.depthPitch = 64 * 4;
    state.depthWidth = 64;
    state.depthHeight = 48;
    state.depthTest = true;
    drawT3TModel(state, *model);
    return 0;
}
