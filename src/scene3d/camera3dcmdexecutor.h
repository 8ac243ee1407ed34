#pragma once

#include "enginecore/codecmdexecutor.h"

#include <cstdint>
#include <memory>

namespace nov {

class Camera3DManager;
class LayerManager;

// The camera commands, each ending at once; their arguments are tagged:
//   192  sets a camera's parameters (tag 0 the camera id, 1-4 the viewport, 5 the field of view,
//        6-17 eye, rotations, orientation and target as reals, 18 the auto-orient mode),
//        making the camera first when it does not exist; nothing without tag 0;
//   193  deletes a camera (tag 0), then resets all cameras when tag 1 is true;
//   194  reads a camera's parameters into variables (tags as for 192, 32 whether it exists).
class Camera3DCmdExecutor : public NoBlockCodeCmdExecutorImpl<Camera3DCmdExecutor> {
public:
    static const CodeCmdEntry<Camera3DCmdExecutor> kCommandTable[];

    explicit Camera3DCmdExecutor(std::shared_ptr<Camera3DManager> cameras);

    void onSetCamera();
    void onDeleteCamera();
    void onGetCamera();

private:
    std::shared_ptr<Camera3DManager> cameras_;
};

// The camera layer commands: 196 creates a camera layer, 197 changes one. Tag 0 is the layer
// id, tags 16 to 58 the attributes 0 to 42 as reals.
class Camera3DLayerCmdExecutor : public NoBlockCodeCmdExecutorImpl<Camera3DLayerCmdExecutor> {
public:
    static const CodeCmdEntry<Camera3DLayerCmdExecutor> kCommandTable[];

    explicit Camera3DLayerCmdExecutor(std::shared_ptr<LayerManager> layers);

    void onCreate();
    void onChange();

private:
    std::shared_ptr<LayerManager> layers_;
};

} // namespace nov
