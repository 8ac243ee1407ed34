#pragma once

// The objects of a "t3t" model file: a tree of tagged binary objects (file, file version,
// model, meshes, subsets, bones, materials, vertex and index buffers, byte arrays) that also
// refer to one another by object id. Each object is a 20-byte header (tag, id, child list
// count, children size, body size), its child lists and then its body. A reference can only
// name an object completed earlier in the file, so parent chains never form a cycle.

#include "raster/rastermath.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kelp::io {
class InputStream;
}

namespace kelp::gl::t3t {

class T3TObjectManager;

constexpr uint32_t makeTag(const char (&text)[5]) {
    return uint32_t(uint8_t(text[0])) | (uint32_t(uint8_t(text[1])) << 8) |
           (uint32_t(uint8_t(text[2])) << 16) | (uint32_t(uint8_t(text[3])) << 24);
}

inline constexpr uint32_t kTagFile = makeTag("TctF");
inline constexpr uint32_t kTagFileVersion = makeTag("TctV");
inline constexpr uint32_t kTagModel = makeTag("Modl");
inline constexpr uint32_t kTagMesh = makeTag("Mesh");
inline constexpr uint32_t kTagSubset = makeTag("MSub");
inline constexpr uint32_t kTagBone = makeTag("Bone");
inline constexpr uint32_t kTagMaterial = makeTag("Mtrl");
inline constexpr uint32_t kTagVertexBuffer = makeTag("VtxB");
inline constexpr uint32_t kTagIndexBuffer = makeTag("IdxB");
inline constexpr uint32_t kTagByteArray = makeTag("BytA");
inline constexpr uint32_t kTagAnimationSet = makeTag("AniS");

inline constexpr uint32_t kNoObject = 0xFFFFFFFFu;
inline constexpr uint32_t kMaxStringLength = 1048576;
inline constexpr uint32_t kFileVersion = 2;
inline constexpr uint32_t kMaxStride = 128;
// Objects nest at most this deep; deeper files are refused.
inline constexpr int kMaxDepth = 64;
inline constexpr uint32_t kPrimitiveTriangleList = 4;

struct T3TObjectHeader {
    uint32_t tag = 0;
    uint32_t id = 0;
    uint32_t childListCount = 0;
    uint32_t childrenSize = 0;
    uint32_t bodySize = 0;
};

class T3TBone;
class T3TMaterial;
class T3TVertexBuffer;
class T3TIndexBuffer;

class T3TObject {
public:
    virtual ~T3TObject() = default;
    // A child of a kept tag; the default ignores it.
    virtual void addChild(const std::shared_ptr<T3TObject>& child);
    // Reads the body; the default skips body size bytes.
    virtual void readBody();
    // Checks the object after its body; failures raise kelp::io::IOFormatException.
    virtual void validate() {}

    // Field readers over the stream of the object being read.
    std::string readString();
    Vec4 readVector4();
    Matrix4 readMatrix();
    uint32_t readU32();
    float readFloat();
    std::shared_ptr<T3TObject> readReference();
    std::shared_ptr<T3TBone> readBoneReference();
    std::shared_ptr<T3TMaterial> readMaterialReference();
    std::shared_ptr<T3TVertexBuffer> readVertexBufferReference();
    std::shared_ptr<T3TIndexBuffer> readIndexBufferReference();

    T3TObjectManager* manager = nullptr;
    uint32_t tag = 0;
    uint32_t id = 0;
    uint32_t childListCount = 0;
    uint32_t childrenSize = 0;
    uint32_t bodySize = 0;
    kelp::io::InputStream* stream = nullptr;
};

class T3TByteArray : public T3TObject {
public:
    void readBody() override;
    std::vector<uint8_t> bytes;
};

class T3TFileVersion : public T3TObject {
public:
    void readBody() override;
    uint32_t version = 0;
    uint32_t secondValue = 0;
};

class T3TBone : public T3TObject {
public:
    T3TBone();
    void readBody() override;
    const std::shared_ptr<T3TBone>& getParent() const { return parent; }
    // This bone's matrix times its parent's, its grandparent's and so on up to the root.
    Matrix4 worldMatrix() const;

    std::string name;
    Matrix4 matrix;
    std::shared_ptr<T3TBone> parent;
};

class T3TMaterial : public T3TObject {
public:
    void readBody() override;
    std::string name;
    Vec4 colours[4] = {{0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}};
    float power = 0;
    std::string textureName;
};

class T3TVertexBuffer : public T3TObject {
public:
    void addChild(const std::shared_ptr<T3TObject>& child) override;
    void readBody() override;
    void validate() override;

    // The byte offset of the texture coordinates within a vertex of the given format.
    static uint32_t textureOffsetOf(uint32_t vertexFormat);
    // The position and the texture coordinates of vertex i (i below the vertex count).
    void readVertex(uint32_t i, float& x, float& y, float& z, float& u, float& v) const;
    void writePosition(uint32_t i, float x, float y, float z);

    uint32_t vertexFormat = 0;
    uint32_t stride = 0;
    uint32_t vertexCount = 0;
    std::shared_ptr<T3TByteArray> data;
    uint32_t positionOffset = 0;
    uint32_t textureOffset = 0;
};

class T3TIndexBuffer : public T3TObject {
public:
    void addChild(const std::shared_ptr<T3TObject>& child) override;
    void readBody() override;
    void validate() override;
    // The index at position i; 0xFFFFFFFF for an index size other than 2 or 4 and for a
    // position beyond the data.
    uint32_t getIndex(uint32_t i) const;

    uint32_t indexSize = 0;
    uint32_t indexCount = 0;
    std::shared_ptr<T3TByteArray> data;
};

class T3TSubset : public T3TObject {
public:
    void readBody() override;
    const std::shared_ptr<T3TMaterial>& getMaterial() const { return material; }

    uint32_t primitiveType = 0;
    uint32_t startIndex = 0;
    uint32_t indexCount = 0;
    uint32_t firstVertex = 0;
    uint32_t vertexCount = 0;
    std::shared_ptr<T3TMaterial> material;
};

class T3TMesh : public T3TObject {
public:
    void addChild(const std::shared_ptr<T3TObject>& child) override;
    void readBody() override;
    void validate() override;
    const std::shared_ptr<T3TVertexBuffer>& getVertexBuffer() const { return vertexBuffer; }
    const std::shared_ptr<T3TIndexBuffer>& getIndexBuffer() const { return indexBuffer; }
    // The world matrix of the mesh's bone, or the identity.
    Matrix4 worldMatrix() const;

    std::string name;
    std::shared_ptr<T3TVertexBuffer> vertexBuffer;
    std::shared_ptr<T3TIndexBuffer> indexBuffer;
    std::shared_ptr<T3TBone> bone;
    std::vector<std::shared_ptr<T3TSubset>> subsets;
};

class T3TModel : public T3TObject {
public:
    void addChild(const std::shared_ptr<T3TObject>& child) override;
    void readBody() override;
    void validate() override;

    std::vector<std::shared_ptr<T3TVertexBuffer>> vertexBuffers;
    std::vector<std::shared_ptr<T3TIndexBuffer>> indexBuffers;
    std::vector<std::shared_ptr<T3TMaterial>> materials;
    std::vector<std::shared_ptr<T3TBone>> bones;
    std::vector<std::shared_ptr<T3TMesh>> meshes;
    std::shared_ptr<T3TBone> rootBone;
};

class T3TFile : public T3TObject {
public:
    void addChild(const std::shared_ptr<T3TObject>& child) override;
    void validate() override;

    std::shared_ptr<T3TFileVersion> fileVersion;
    std::shared_ptr<T3TModel> model;
    std::vector<std::shared_ptr<T3TObject>> animationSets;
};

class T3TObjectManager {
public:
    virtual ~T3TObjectManager() = default;
    // Reads one object with its children; empty for an object of an unknown tag (skipped).
    virtual std::shared_ptr<T3TObject> readObject(kelp::io::InputStream& in) = 0;
    virtual std::shared_ptr<T3TObject> findObject(uint32_t id) = 0;
};

// The id table of one file load.
class T3TObjectManagerConcrete : public T3TObjectManager {
public:
    std::shared_ptr<T3TObject> readObject(kelp::io::InputStream& in) override;
    std::shared_ptr<T3TObject> findObject(uint32_t id) override;

private:
    std::map<uint32_t, std::shared_ptr<T3TObject>> objects_;
    int depth_ = 0;
};

// A new object of the tag's class, or null for another tag (including "AniS").
std::shared_ptr<T3TObject> createT3TObject(uint32_t tag);
T3TObjectHeader readT3TObjectHeader(kelp::io::InputStream& in);
// Reads a whole file; any fault raises kelp::io::IOFormatException.
std::shared_ptr<T3TFile> loadT3TFile(kelp::io::InputStream& in);
// Turns a loaded model into the player's coordinates: 100 times larger, y reversed.
void convertModelToPlayerSpace(T3TModel& model);

} // namespace kelp::gl::t3t
