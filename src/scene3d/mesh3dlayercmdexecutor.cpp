/*
 * Runs the mesh layer commands. Each command reads its tagged arguments in a single pass. Create
 * builds a layer from them, and change applies them to an existing mesh layer and optionally moves
 * it under a new parent.
 */
#include "scene3d/mesh3dlayercmdexecutor.h"

#include "layers/layermanager.h"
#include "scene3d/mesh3dlayer.h"

#include <optional>

namespace nov {

namespace {

// Tags 16 to 88 map to attribute ids 0 to 72 by subtracting 16; for example, tag 61 is id 45,
// CAMERA_ID.
constexpr std::uint8_t kFirstAttributeTag = 16;
constexpr std::uint8_t kLastAttributeTag = 88;

struct MeshArguments {
    std::optional<std::int32_t> id;
    std::optional<std::int32_t> parent;
    MeshAttributeValues values;
};

// Unknown tags are still evaluated so that the reader stays aligned on the next tag. A repeated
// tag 0 or 1 keeps its last value.
MeshArguments readMeshArguments(CodeReader& code) {
    MeshArguments args;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            args.id = code.evaluateInt();
        } else if (tag == 1) {
            args.parent = code.evaluateInt();
        } else if (tag >= kFirstAttributeTag && tag <= kLastAttributeTag) {
            args.values.set(tag - kFirstAttributeTag, code.evaluateReal());
        } else {
            code.evaluateVoid();
        }
    }
    return args;
}

} // namespace

// The zero entry with a null handler ends the table.
const CodeCmdEntry<Mesh3DLayerCmdExecutor> Mesh3DLayerCmdExecutor::kCommandTable[] = {
    {404, false, &Mesh3DLayerCmdExecutor::onCreate},
    {405, false, &Mesh3DLayerCmdExecutor::onChange},
    {0, false, nullptr},
};

Mesh3DLayerCmdExecutor::Mesh3DLayerCmdExecutor(std::shared_ptr<LayerManager> layers)
    : layers_(std::move(layers)) {}

// Without a layer id the arguments are still consumed, but nothing is created.
void Mesh3DLayerCmdExecutor::onCreate() {
    MeshArguments args = readMeshArguments(reader());
    if (args.id && layers_) {
        createMesh3DLayer(*layers_, *args.id, args.parent.value_or(kDefaultParent), args.values);
    }
}

void Mesh3DLayerCmdExecutor::onChange() {
    MeshArguments args = readMeshArguments(reader());
    if (!args.id || !layers_) {
        return;
    }
    // An id held by a layer of another type is ignored.
    std::shared_ptr<ManagedLayer> found = layers_->findLayer(*args.id);
    auto* layer = dynamic_cast<Mesh3DLayer*>(found.get());
    if (layer == nullptr) {
        return;
    }
    args.values.applyTo(*layer);
    layer->applyAttributes();
    if (args.parent) {
        layers_->attachComponentToLayer(layer, *args.parent);
    }
}

} // namespace nov
