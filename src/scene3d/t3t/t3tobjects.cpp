/*
 * Parses a tree of tagged objects from a binary stream into models, meshes, buffers, bones and
 * materials. readObject reads each object's header, creates the object by tag, reads its child
 * lists recursively through addChild, then reads its body and validates it. Only after that is the
 * object registered by id, so a reference read in a body can only name an object finished earlier.
 * Objects hold the manager and the stream only while their own read runs.
 * convertModelToPlayerSpace then rewrites the loaded vertex positions and bone matrices in place.
 */
#include "scene3d/t3t/t3tobjects.h"

#include "layers/matrixops.h"
#include "platform/io/inputstream.h"
#include "platform/io/ioexception.h"
#include "platform/io/streamreaders.h"

#include <cstring>

namespace kelp::gl::t3t {

namespace {

// Every parse and validation failure in this file throws this format exception.
[[noreturn]] void fail() {
    throw kelp::io::IOFormatException();
}

// memcpy reads the four bytes without any alignment demand. Callers must keep offset + 4 inside
// bytes, which the vertex buffer's validate rules provide.
float floatAt(const std::vector<uint8_t>& bytes, uint64_t offset) {
    float value;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

// A null reference passes through as empty, but an object of another type fails the load.
template <class T>
std::shared_ptr<T> typedReference(T3TObject& object) {
    std::shared_ptr<T3TObject> found = object.readReference();
    if (!found) {
        return nullptr;
    }
    auto typed = std::dynamic_pointer_cast<T>(found);
    if (!typed) {
        fail();
    }
    return typed;
}

} // namespace

// ---- base

void T3TObject::addChild(const std::shared_ptr<T3TObject>& /*child*/) {}

// The default body skips bodySize bytes, which leaves the stream at the next object.
void T3TObject::readBody() {
    kelp::io::skipExactly(*stream, bodySize);
}

uint32_t T3TObject::readU32() {
    return kelp::io::readU32(*stream);
}

// Reinterprets the bits of the 32-bit word as a float.
float T3TObject::readFloat() {
    const uint32_t word = readU32();
    float value;
    std::memcpy(&value, &word, 4);
    return value;
}

std::string T3TObject::readString() {
    return kelp::io::readSizedString(*stream, kMaxStringLength);
}

Vec4 T3TObject::readVector4() {
    Vec4 v;
    v.x = readFloat();
    v.y = readFloat();
    v.z = readFloat();
    v.w = readFloat();
    return v;
}

Matrix4 T3TObject::readMatrix() {
    Matrix4 m;
    for (float& value : m.m) {
        value = readFloat();
    }
    return m;
}

// kNoObject means no reference. Any other id must belong to an object already registered,
// otherwise the load fails. After reading, manager is null, so this works only during the object's
// own read.
std::shared_ptr<T3TObject> T3TObject::readReference() {
    const uint32_t reference = readU32();
    if (reference == kNoObject) {
        return nullptr;
    }
    std::shared_ptr<T3TObject> found = manager ? manager->findObject(reference) : nullptr;
    if (!found) {
        fail();
    }
    return found;
}

std::shared_ptr<T3TBone> T3TObject::readBoneReference() {
    return typedReference<T3TBone>(*this);
}

std::shared_ptr<T3TMaterial> T3TObject::readMaterialReference() {
    return typedReference<T3TMaterial>(*this);
}

std::shared_ptr<T3TVertexBuffer> T3TObject::readVertexBufferReference() {
    return typedReference<T3TVertexBuffer>(*this);
}

std::shared_ptr<T3TIndexBuffer> T3TObject::readIndexBufferReference() {
    return typedReference<T3TIndexBuffer>(*this);
}

// ---- leaves

void T3TByteArray::readBody() {
    // readBytes refuses a size beyond what the stream still holds before allocating.
    bytes = kelp::io::readBytes(*stream, bodySize);
}

void T3TFileVersion::readBody() {
    version = readU32();
    secondValue = readU32();
}

// The matrix starts all zero until readBody fills it.
T3TBone::T3TBone() {
    std::memset(matrix.m, 0, sizeof matrix.m);
}

void T3TBone::readBody() {
    name = readString();
    matrix = readMatrix();
    parent = readBoneReference();
}

// Folds each ancestor's matrix into the result, nearest parent first. The loop always ends,
// because a parent reference can only name a bone registered before this one finished reading.
Matrix4 T3TBone::worldMatrix() const {
    Matrix4 world = matrix;
    for (const T3TBone* bone = parent.get(); bone != nullptr; bone = bone->parent.get()) {
        matrix4::multiply(world, bone->matrix, world);
    }
    return world;
}

void T3TMaterial::readBody() {
    name = readString();
    for (Vec4& colour : colours) {
        colour = readVector4();
    }
    power = readFloat();
    textureName = readString();
}

// ---- vertex buffer

void T3TVertexBuffer::addChild(const std::shared_ptr<T3TObject>& child) {
    // Only a byte-array child is kept, and a later one replaces an earlier one.
    if (auto bytes = std::dynamic_pointer_cast<T3TByteArray>(child)) {
        data = std::move(bytes);
    }
}

// The mask picks a base offset and three flag bits each add to it. Example: format 0x12 masks to
// 0x2, giving 12, and bit 0x10 adds 12, for 24. Any format with bit 0x4000 set masks to a value
// outside the cases, so it starts at 0.
uint32_t T3TVertexBuffer::textureOffsetOf(uint32_t format) {
    uint32_t offset = 0;
    switch (format & 0x400E) {
    case 0x2:
        offset = 12;
        break;
    case 0x4:
        offset = 16;
        break;
    case 0x6:
        offset = 12;
        break;
    case 0x8:
        offset = 16;
        break;
    case 0xA:
        offset = 20;
        break;
    case 0xC:
        offset = 24;
        break;
    case 0xE:
        offset = 28;
        break;
    default:
        offset = 0;
        break;
    }
    if (format & 0x1000) {
        offset += 4;
    }
    if (format & 0x10) {
        offset += 12;
    }
    if (format & 0x40) {
        offset += 4;
    }
    return offset;
}

void T3TVertexBuffer::readBody() {
    vertexFormat = readU32();
    stride = readU32();
    vertexCount = readU32();
    textureOffset = textureOffsetOf(vertexFormat);
}

void T3TVertexBuffer::validate() {
    // Every vertex is read at its position (12 bytes) and its texture coordinates (8 bytes at
    // the texture offset): a stride below either would read into the next vertex or past the
    // data.
    if (stride > kMaxStride || stride < 12 || stride < textureOffset + 8 || !data) {
        fail();
    }
    // The product is taken in 64 bits so it cannot wrap. The data must match it exactly, with no
    // trailing bytes.
    if (uint64_t(stride) * vertexCount != data->bytes.size()) {
        fail();
    }
}

// There are no bounds checks here. Callers keep i below vertexCount, and validate's stride and
// size rules then keep every read inside data.
void T3TVertexBuffer::readVertex(uint32_t i, float& x, float& y, float& z, float& u,
                                 float& v) const {
    const std::vector<uint8_t>& bytes = data->bytes;
    const uint64_t base = uint64_t(i) * stride;
    x = floatAt(bytes, base + positionOffset);
    y = floatAt(bytes, base + positionOffset + 4);
    z = floatAt(bytes, base + positionOffset + 8);
    u = floatAt(bytes, base + textureOffset);
    v = floatAt(bytes, base + textureOffset + 4);
}

// Uses the same layout as readVertex; only x, y and z are replaced.
void T3TVertexBuffer::writePosition(uint32_t i, float x, float y, float z) {
    uint8_t* p = data->bytes.data() + uint64_t(i) * stride + positionOffset;
    std::memcpy(p, &x, 4);
    std::memcpy(p + 4, &y, 4);
    std::memcpy(p + 8, &z, 4);
}

// ---- index buffer

void T3TIndexBuffer::addChild(const std::shared_ptr<T3TObject>& child) {
    if (auto bytes = std::dynamic_pointer_cast<T3TByteArray>(child)) {
        data = std::move(bytes);
    }
}

void T3TIndexBuffer::readBody() {
    indexSize = readU32();
    indexCount = readU32();
}

void T3TIndexBuffer::validate() {
    if ((indexSize != 2 && indexSize != 4) || !data) {
        fail();
    }
    if (uint64_t(indexSize) * indexCount != data->bytes.size()) {
        fail();
    }
}

// Reads a little-endian index of 2 or 4 bytes. An unusable buffer, or an index past the data,
// yields kNoObject instead of reading out of range.
uint32_t T3TIndexBuffer::getIndex(uint32_t i) const {
    if ((indexSize != 2 && indexSize != 4) || !data) {
        return kNoObject;
    }
    const uint64_t offset = uint64_t(i) * indexSize;
    if (offset + indexSize > data->bytes.size()) {
        return kNoObject;
    }
    const uint8_t* p = data->bytes.data() + offset;
    if (indexSize == 2) {
        return uint32_t(p[0]) | (uint32_t(p[1]) << 8);
    }
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// ---- subset, mesh, model, file

void T3TSubset::readBody() {
    primitiveType = readU32();
    startIndex = readU32();
    indexCount = readU32();
    firstVertex = readU32();
    vertexCount = readU32();
    material = readMaterialReference();
}

void T3TMesh::addChild(const std::shared_ptr<T3TObject>& child) {
    if (auto subset = std::dynamic_pointer_cast<T3TSubset>(child)) {
        subsets.push_back(std::move(subset));
    }
}

void T3TMesh::readBody() {
    name = readString();
    vertexBuffer = readVertexBufferReference();
    indexBuffer = readIndexBufferReference();
    bone = readBoneReference();
}

// validate runs after readBody, so the references are already set, and both buffers are required.
void T3TMesh::validate() {
    if (!vertexBuffer || !indexBuffer) {
        fail();
    }
    const uint32_t n = indexBuffer->indexCount;
    const uint32_t v = vertexBuffer->vertexCount;
    for (const auto& subset : subsets) {
        if (!subset) {
            fail();
        }
        const T3TSubset& s = *subset;
        // Types 1 to 5 are accepted here, though drawT3TSubset draws only triangle lists.
        if (s.primitiveType < 1 || s.primitiveType > 5) {
            fail();
        }
        // The test compares count - 1 with n - start so that no sum can wrap, and start < n is
        // checked first so n - start cannot underflow. Example: with n 10 and start 8, count 2
        // passes (1 < 2) and count 3 fails (2 >= 2). A start at or past n fails even with count 0.
        if (s.startIndex >= n || (s.indexCount != 0 && s.indexCount - 1 >= n - s.startIndex)) {
            fail();
        }
        if (s.firstVertex >= v || (s.vertexCount != 0 && s.vertexCount - 1 >= v - s.firstVertex)) {
            fail();
        }
    }
}

// A mesh without a bone gets a default-constructed matrix.
Matrix4 T3TMesh::worldMatrix() const {
    return bone ? bone->worldMatrix() : Matrix4{};
}

void T3TModel::addChild(const std::shared_ptr<T3TObject>& child) {
    if (auto vb = std::dynamic_pointer_cast<T3TVertexBuffer>(child)) {
        vertexBuffers.push_back(std::move(vb));
    } else if (auto ib = std::dynamic_pointer_cast<T3TIndexBuffer>(child)) {
        indexBuffers.push_back(std::move(ib));
    } else if (auto material = std::dynamic_pointer_cast<T3TMaterial>(child)) {
        materials.push_back(std::move(material));
    } else if (auto bone = std::dynamic_pointer_cast<T3TBone>(child)) {
        bones.push_back(std::move(bone));
    } else if (auto mesh = std::dynamic_pointer_cast<T3TMesh>(child)) {
        meshes.push_back(std::move(mesh));
    }
}

void T3TModel::readBody() {
    rootBone = readBoneReference();
}

void T3TModel::validate() {
    auto anyEmpty = [](const auto& list) {
        for (const auto& entry : list) {
            if (!entry) {
                return true;
            }
        }
        return false;
    };
    // Any empty entry in any of the five lists fails the model.
    if (anyEmpty(vertexBuffers) || anyEmpty(indexBuffers) || anyEmpty(materials) ||
        anyEmpty(bones) || anyEmpty(meshes)) {
        fail();
    }
}

void T3TFile::addChild(const std::shared_ptr<T3TObject>& child) {
    if (auto version = std::dynamic_pointer_cast<T3TFileVersion>(child)) {
        fileVersion = std::move(version);
    } else if (auto model_ = std::dynamic_pointer_cast<T3TModel>(child)) {
        model = std::move(model_);
    } else if (child && child->tag == kTagAnimationSet) {
        animationSets.push_back(child);
    }
}

void T3TFile::validate() {
    // The version must equal kFileVersion, and a model must be present.
    if (!fileVersion || fileVersion->version != kFileVersion || !model) {
        fail();
    }
}

// ---- reading

std::shared_ptr<T3TObject> createT3TObject(uint32_t tag) {
    switch (tag) {
    case kTagFile:
        return std::make_shared<T3TFile>();
    case kTagFileVersion:
        return std::make_shared<T3TFileVersion>();
    case kTagModel:
        return std::make_shared<T3TModel>();
    case kTagMesh:
        return std::make_shared<T3TMesh>();
    case kTagSubset:
        return std::make_shared<T3TSubset>();
    case kTagBone:
        return std::make_shared<T3TBone>();
    case kTagMaterial:
        return std::make_shared<T3TMaterial>();
    case kTagVertexBuffer:
        return std::make_shared<T3TVertexBuffer>();
    case kTagIndexBuffer:
        return std::make_shared<T3TIndexBuffer>();
    case kTagByteArray:
        return std::make_shared<T3TByteArray>();
    default:
        return nullptr;
    }
}

T3TObjectHeader readT3TObjectHeader(kelp::io::InputStream& in) {
    T3TObjectHeader h;
    h.tag = kelp::io::readU32(in);
    h.id = kelp::io::readU32(in);
    h.childListCount = kelp::io::readU32(in);
    h.childrenSize = kelp::io::readU32(in);
    h.bodySize = kelp::io::readU32(in);
    return h;
}

std::shared_ptr<T3TObject> T3TObjectManagerConcrete::readObject(kelp::io::InputStream& in) {
    // Nesting is capped at kMaxDepth. DepthScope restores the count on every exit, including a
    // thrown failure.
    if (depth_ >= kMaxDepth) {
        fail();
    }
    struct DepthScope {
        int& depth;
        explicit DepthScope(int& d) : depth(d) { ++depth; }
        ~DepthScope() { --depth; }
    } scope(depth_);

    const T3TObjectHeader header = readT3TObjectHeader(in);
    std::shared_ptr<T3TObject> object = createT3TObject(header.tag);
    // An unknown tag is skipped using its children and body sizes and yields no object, so the
    // parent simply gets no child.
    if (!object) {
        kelp::io::skipExactly(in, header.childrenSize);
        kelp::io::skipExactly(in, header.bodySize);
        return nullptr;
    }
    object->manager = this;
    object->stream = &in;
    object->tag = header.tag;
    object->id = header.id;
    object->childListCount = header.childListCount;
    object->childrenSize = header.childrenSize;
    object->bodySize = header.bodySize;
    // Each child list starts with its own count, and all children are read before the body.
    for (uint32_t list = 0; list < header.childListCount; ++list) {
        const uint32_t n = kelp::io::readU32(in);
        for (uint32_t i = 0; i < n; ++i) {
            std::shared_ptr<T3TObject> child = readObject(in);
            if (child) {
                object->addChild(child);
            }
        }
    }
    object->readBody();
    object->validate();
    // The object is registered only after validate succeeds, so a failed object is never found by
    // id.
    objects_.emplace(header.id, object);
    // The finished object keeps no pointer to the manager or stream, which live only for the load.
    object->manager = nullptr;
    object->stream = nullptr;
    return object;
}

std::shared_ptr<T3TObject> T3TObjectManagerConcrete::findObject(uint32_t id) {
    auto it = objects_.find(id);
    return it == objects_.end() ? nullptr : it->second;
}

// The manager and its id table live only for this call. The returned tree is kept alive by the
// shared pointers between objects. The root object must be a file.
std::shared_ptr<T3TFile> loadT3TFile(kelp::io::InputStream& in) {
    T3TObjectManagerConcrete manager;
    auto file = std::dynamic_pointer_cast<T3TFile>(manager.readObject(in));
    if (!file) {
        fail();
    }
    return file;
}

void convertModelToPlayerSpace(T3TModel& model) {
    Matrix4 scale;
    makeScaleMatrix(scale, 100, -100, 100, 1);
    for (const auto& buffer : model.vertexBuffers) {
        // Buffers without data are skipped.
        if (!buffer->data) {
            continue;
        }
        for (uint32_t i = 0; i < buffer->vertexCount; ++i) {
            float x, y, z, u, v;
            buffer->readVertex(i, x, y, z, u, v);
            Vec4 p;
            transformVector(p, scale, Vec4{x, y, z, 1});
            // Each position goes through the scale matrix, is divided by w and is written back in
            // place.
            const float r = 1.0f / p.w;
            buffer->writePosition(i, p.x * r, p.y * r, p.z * r);
        }
    }
    // If the scale has no inverse, the bones stay unchanged. Otherwise each bone matrix is
    // replaced by the product of the inverse scale, the bone matrix and the scale, taken in that
    // argument order.
    const OptionalMatrix4 inverseScale = matrix4::inverse(scale);
    if (!inverseScale.valid) {
        return;
    }
    for (const auto& bone : model.bones) {
        Matrix4 m;
        matrix4::multiply(inverseScale.matrix, bone->matrix, m);
        matrix4::multiply(m, scale, bone->matrix);
    }
}

} // namespace kelp::gl::t3t
