/*
 * Checks the T3T loader, which decodes a tree of tagged nodes into a model with converted
 * positions and refuses malformed input. Tests build files from T3TNode trees using the helpers
 * below: a file node holding a version node and a model, with model children such as vertex and
 * index buffers, meshes and subsets. Each file is loaded two ways: load() goes through
 * loadMeshModelFromStream, which returns null on failure, and loadRaw() goes through loadT3TFile,
 * which throws IOFormatException. Seed files, every truncation and byte flips of the cube make
 * sure bad input is rejected.
 */
#include "fixtures/littleendian.h"
#include "fixtures/t3tseeds.h"
#include "fixtures/t3twriter.h"
#include "platform/io/ioexception.h"
#include "platform/io/memoryinputstream.h"
#include "scenario/qelreader.h"
#include "scene3d/t3t/meshmodel.h"
#include "scene3d/t3t/t3tobjects.h"
#include "support/seedcorpus.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

using namespace kelp::gl::t3t;
using kelp::gl::Matrix4;
using quaven::fixtures::T3TNode;

std::shared_ptr<T3TModel> load(const std::string& bytes) {
    kelp::io::MemoryInputStream in(bytes.data(), bytes.size());
    return loadMeshModelFromStream(in);
}

std::shared_ptr<T3TFile> loadRaw(const std::string& bytes) {
    kelp::io::MemoryInputStream in(bytes.data(), bytes.size());
    return loadT3TFile(in);
}

// The model becomes the second child of a TctF file node, after a TctV version node; version 2
// loads and version 3 is refused below.
std::string fileAround(T3TNode model, uint32_t version = 2) {
    T3TNode v{"TctV", 900};
    v.body = quaven::fixtures::t3tVersionBody(version);
    T3TNode file{"TctF", 901};
    file.childLists.push_back({v, std::move(model)});
    return file.encode();
}

T3TNode bytes(uint32_t id, std::string body) {
    T3TNode node{"BytA", id};
    node.body = std::move(body);
    return node;
}

T3TNode modelOf(std::vector<T3TNode> children) {
    T3TNode model{"Modl", 500};
    model.childLists.push_back(std::move(children));
    model.body = quaven::fixtures::t3tModelBody(0xFFFFFFFFu);
    return model;
}

// The vertex data sits in a BytA child whose id is id + 100, keeping buffer ids and data ids
// apart.
T3TNode vertexBuffer(uint32_t id, uint32_t format, uint32_t stride, uint32_t count,
                     std::string data) {
    T3TNode vb{"VtxB", id};
    vb.childLists.push_back({bytes(id + 100, std::move(data))});
    vb.body = quaven::fixtures::t3tVertexBufferBody(format, stride, count);
    return vb;
}

T3TNode indexBuffer(uint32_t id, uint32_t size, uint32_t count) {
    T3TNode ib{"IdxB", id};
    ib.childLists.push_back({bytes(id + 100, std::string(size_t(size) * count, '\0'))});
    ib.body = quaven::fixtures::t3tIndexBufferBody(size, count);
    return ib;
}

T3TNode mesh(uint32_t id, uint32_t vb, uint32_t ib, std::vector<T3TNode> subsets = {}) {
    T3TNode m{"Mesh", id};
    if (!subsets.empty()) {
        m.childLists.push_back(std::move(subsets));
    }
    m.body = quaven::fixtures::t3tMeshBody("m", vb, ib, 0xFFFFFFFFu);
    return m;
}

T3TNode subset(uint32_t id, uint32_t type, uint32_t start, uint32_t count, uint32_t first,
               uint32_t vertices) {
    T3TNode s{"MSub", id};
    s.body = quaven::fixtures::t3tSubsetBody(type, start, count, first, vertices, 0xFFFFFFFFu);
    return s;
}

TEST(T3TLoader, TheTexturedCubeLoadsAndIsConverted) {
    auto model = load(quaven::fixtures::t3tTexturedCube("checker"));
    ASSERT_TRUE(model);
    ASSERT_EQ(model->meshes.size(), 1u);
    ASSERT_EQ(model->materials.size(), 1u);
    EXPECT_EQ(model->materials[0]->textureName, "checker");
    const T3TMesh& m = *model->meshes[0];
    EXPECT_EQ(m.vertexBuffer->vertexCount, 24u);
    EXPECT_EQ(m.indexBuffer->indexCount, 36u);
    ASSERT_EQ(m.subsets.size(), 1u);
    EXPECT_EQ(m.subsets[0]->material, model->materials[0]);
    // Converted vertices lie on the faces of a cube of edge 200.
    for (uint32_t i = 0; i < 24; ++i) {
        float x, y, z, u, v;
        m.vertexBuffer->readVertex(i, x, y, z, u, v);
        EXPECT_FLOAT_EQ(std::max({std::fabs(x), std::fabs(y), std::fabs(z)}), 100.0f);
    }
}

TEST(T3TLoader, PositionsAreScaledByAHundredWithYReversedAndBonesFollow) {
    std::string data;
    // One vertex of format 0x102 and stride 20: position 1, 2, 3 then texture coordinates 0.5,
    // 0.25, written as the bits of each float.
    for (float f : {1.0f, 2.0f, 3.0f, 0.5f, 0.25f}) {
        uint32_t w;
        std::memcpy(&w, &f, 4);
        quaven::fixtures::putU32(data, w);
    }
    T3TNode bone{"Bone", 7};
    const float moved[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
    bone.body = quaven::fixtures::t3tBoneBody("b", moved, 0xFFFFFFFFu);
    auto model = load(fileAround(modelOf({vertexBuffer(1, 0x102, 20, 1, data), bone})));
    ASSERT_TRUE(model);
    float x, y, z, u, v;
    model->vertexBuffers[0]->readVertex(0, x, y, z, u, v);
    EXPECT_FLOAT_EQ(x, 100);
    EXPECT_FLOAT_EQ(y, -200);
    EXPECT_FLOAT_EQ(z, 300);
    EXPECT_FLOAT_EQ(u, 0.5f);
    EXPECT_FLOAT_EQ(v, 0.25f);
    // The bone's translation is carried into the player's space too.
    const Matrix4& b = model->bones[0]->matrix;
    // Row-vector layout keeps the translation in entries 12 to 14; (1, 2, 3) becomes (100, -200,
    // 300) like a position, while the diagonal stays 1.
    EXPECT_FLOAT_EQ(b.m[12], 100);
    EXPECT_FLOAT_EQ(b.m[13], -200);
    EXPECT_FLOAT_EQ(b.m[14], 300);
    EXPECT_FLOAT_EQ(b.m[5], 1);
}

TEST(T3TLoader, TextureOffsetsFollowTheVertexFormat) {
    struct Case {
        uint32_t format;
        uint32_t offset;
    };
    // Each format maps to the byte offset of its texture coordinates; for 0x0102 the offset 12
    // comes after three position floats, so stride 20 holds two more floats.
    const Case cases[] = {{0x0102, 12}, {0x0112, 24}, {0x1156, 32}, {0x0104, 16},
                          {0x0142, 16}, {0x400E, 0},  {0x000E, 28}};
    for (const Case& c : cases) {
        EXPECT_EQ(T3TVertexBuffer::textureOffsetOf(c.format), c.offset) << std::hex << c.format;
    }
}

TEST(T3TLoader, MalformedFilesFailToLoad) {
    const std::string vertex(20, '\0');
    struct Case {
        const char* what;
        std::string bytes;
    };
    T3TNode unknownTop{"Zzzz", 1};
    T3TNode noModelFile{"TctF", 2};
    {
        T3TNode v{"TctV", 3};
        v.body = quaven::fixtures::t3tVersionBody(2);
        noModelFile.childLists.push_back({v});
    }
    // The mesh names buffers 11 and 12 before they appear; a reference must point to an object
    // that is already loaded.
    T3TNode forwardModel =
        modelOf({mesh(10, 11, 12), vertexBuffer(11, 0x102, 20, 1, vertex), indexBuffer(12, 2, 3)});
    // Id 12 is an index buffer, but the mesh also names it as its vertex buffer.
    T3TNode mistyped = modelOf({indexBuffer(12, 2, 3), mesh(10, 12, 12)});
    // Worked sizes: format 0x0112 puts texture coordinates at offset 24, so stride 24 leaves no
    // room for them; stride 8 can't hold a 12-byte position; two 20-byte vertices need 40 bytes
    // but get 20; 32 x 0x08000000 is 2^32, which wraps to 0 and would match the empty data; a
    // subset starting at index 1 with 3 indices needs 4 of the 3.
    const Case cases[] = {
        {"unknown top tag", unknownTop.encode()},
        {"no model", noModelFile.encode()},
        {"version 3", fileAround(modelOf({}), 3)},
        {"forward reference", fileAround(forwardModel)},
        {"mistyped reference", fileAround(mistyped)},
        {"stride 129", fileAround(modelOf({vertexBuffer(1, 0x102, 129, 1, std::string(129, 0))}))},
        {"stride below the texture coordinates",
         fileAround(modelOf({vertexBuffer(1, 0x112, 24, 1, std::string(24, 0))}))},
        {"stride below the position",
         fileAround(modelOf({vertexBuffer(1, 0x002, 8, 1, std::string(8, 0))}))},
        {"vertex data size", fileAround(modelOf({vertexBuffer(1, 0x102, 20, 2, vertex)}))},
        {"stride times count wraps in 32 bits",
         fileAround(modelOf({vertexBuffer(1, 0x102, 32, 0x08000000u, "")}))},
        {"index size 3", fileAround(modelOf({indexBuffer(1, 3, 3)}))},
        {"index count times size wraps",
         fileAround(modelOf({[] {
             // 4 x 0x40000000 is 2^32, which wraps to 0 in 32 bits and would match the empty data
             // blob.
             T3TNode ib{"IdxB", 1};
             ib.childLists.push_back({bytes(2, "")});
             ib.body = quaven::fixtures::t3tIndexBufferBody(4, 0x40000000u);
             return ib;
         }()}))},
        {"subset beyond the indices",
         fileAround(modelOf({vertexBuffer(1, 0x102, 20, 1, vertex), indexBuffer(2, 2, 3),
                             mesh(3, 1, 2, {subset(4, 4, 1, 3, 0, 1)})}))},
        {"subset primitive type 6",
         fileAround(modelOf({vertexBuffer(1, 0x102, 20, 1, vertex), indexBuffer(2, 2, 3),
                             mesh(3, 1, 2, {subset(4, 6, 0, 3, 0, 1)})}))},
        {"mesh without buffers", fileAround(modelOf({mesh(3, 0xFFFFFFFFu, 0xFFFFFFFFu)}))},
        {"string longer than 1 MiB", [] {
             T3TNode m{"Mtrl", 1};
             // The length 1048577 is one byte over 1 MiB, and no string bytes follow it.
             quaven::fixtures::putU32(m.body, 1048577);
             return fileAround(modelOf({m}));
         }()},
    };
    // Both entry points must agree: load() gives null and loadRaw() throws.
    for (const Case& c : cases) {
        EXPECT_FALSE(load(c.bytes)) << c.what;
        EXPECT_THROW(loadRaw(c.bytes), kelp::io::IOFormatException) << c.what;
    }
}

TEST(T3TLoader, SubsetLimitsAtTheirEdgesPass) {
    // Two 20-byte vertices and three 2-byte indices: subset 5 uses indices 0 to 2 and vertices 0
    // to 1 exactly, subset 6 starts at index 2 and vertex 1 with one of each, and subset 4 has
    // zero counts with its starts 2 and 1 still in range.
    const std::string vertices(40, '\0');
    // Empty subsets pass whatever their counts, as long as the starts are in range; full ones
    // may reach the last index and vertex.
    auto model = load(fileAround(modelOf(
        {vertexBuffer(1, 0x102, 20, 2, vertices), indexBuffer(2, 2, 3),
         mesh(3, 1, 2,
              {subset(4, 4, 2, 0, 1, 0), subset(5, 1, 0, 3, 0, 2), subset(6, 5, 2, 1, 1, 1)})})));
    ASSERT_TRUE(model);
    EXPECT_EQ(model->meshes[0]->subsets.size(), 3u);
}

TEST(T3TLoader, UnknownChildrenAndAnimationSetsAreSkipped) {
    const auto seeds = quaven::fixtures::t3tSeeds();
    // The root is expected to be the first bone, with the second bone as its child; animation sets
    // in the seed are not kept.
    auto file = loadRaw(seeds.at("bones.t3t"));
    ASSERT_TRUE(file && file->model);
    EXPECT_TRUE(file->animationSets.empty());
    ASSERT_EQ(file->model->bones.size(), 2u);
    EXPECT_EQ(file->model->rootBone, file->model->bones[0]);
    EXPECT_EQ(file->model->bones[1]->getParent(), file->model->bones[0]);
    const Matrix4 world = file->model->bones[1]->worldMatrix();
    EXPECT_FLOAT_EQ(world.m[12], 0.5f);
    EXPECT_FLOAT_EQ(world.m[13], 0.25f);
}

TEST(T3TLoader, TheFirstObjectWithAnIdKeepsIt) {
    const std::string one(20, '\0');
    T3TNode first = vertexBuffer(1, 0x102, 20, 1, one);
    T3TNode second = vertexBuffer(1, 0x102, 20, 2, std::string(40, '\0'));
    // The second buffer's data child is moved to id 300, so the two buffers share id 1 but their
    // data blobs don't both use 101.
    second.childLists[0][0].id = 300;
    auto model = load(fileAround(modelOf({first, second, indexBuffer(2, 2, 3), mesh(3, 1, 2)})));
    ASSERT_TRUE(model);
    // The mesh's reference to id 1 resolves to the first buffer, with one vertex, yet both buffers
    // stay in the model's list.
    EXPECT_EQ(model->meshes[0]->vertexBuffer->vertexCount, 1u);
    EXPECT_EQ(model->vertexBuffers.size(), 2u);
}

TEST(T3TLoader, IndicesOfBothSizesAndOutOfRange) {
    auto model =
        load(quaven::fixtures::t3tModelFile({quaven::fixtures::t3tGridMesh("t", 1, 1.0f), [] {
                                                 auto g =
                                                     quaven::fixtures::t3tGridMesh("t", 1, 1.0f);
                                                 g.wideIndices = true;
                                                 return g;
                                             }()}));
    ASSERT_TRUE(model);
    for (const auto& m : model->meshes) {
        // The narrow and the wide grid both give 3 at position 2 and 0xFFFFFFFF at position 6, the
        // out-of-range position.
        EXPECT_EQ(m->indexBuffer->getIndex(2), 3u);
        EXPECT_EQ(m->indexBuffer->getIndex(6), 0xFFFFFFFFu);
    }
}

TEST(T3TLoader, TruncationsFlipsAndBombsNeverCrash) {
    const std::string cube = quaven::fixtures::t3tTexturedCube("checker");
    // Every proper prefix of the cube must fail to load.
    for (size_t size = 0; size < cube.size(); ++size) {
        EXPECT_FALSE(load(cube.substr(0, size))) << size;
    }
    int loaded = 0;
    for (size_t i = 0; i < cube.size(); ++i) {
        // Each byte is flipped in turn in its low bit, its high bit or all bits; a flipped file
        // may load or fail but must not crash.
        for (uint8_t mask : {0x01, 0x80, 0xFF}) {
            std::string flipped = cube;
            flipped[i] = char(uint8_t(flipped[i]) ^ mask);
            loaded += load(flipped) ? 1 : 0;
        }
    }
    EXPECT_GT(loaded, 0); // flips inside float data still load
    const auto seeds = quaven::fixtures::t3tSeeds();
    for (const char* name : {"deep.t3t", "size-bomb.t3t", "forward-reference.t3t", "stride-129.t3t",
                             "index-size-3.t3t", "version-3.t3t"}) {
        EXPECT_FALSE(load(seeds.at(name))) << name;
    }
    for (const char* name : {"cube.t3t", "grid.t3t", "bones.t3t"}) {
        EXPECT_TRUE(load(seeds.at(name))) << name;
    }
}

TEST(T3TLoader, NestingUpToTheLimitLoads) {
    auto nested = [](int depth) {
        T3TNode inner{"BytA", 1};
        for (int d = 0; d < depth; ++d) {
            T3TNode outer{"Modl", uint32_t(d + 2)};
            outer.childLists.push_back({inner});
            outer.body = quaven::fixtures::t3tModelBody(0xFFFFFFFFu);
            inner = outer;
        }
        return fileAround(inner);
    };
    // The file and the model each add one level around the chain.
    EXPECT_TRUE(load(nested(kMaxDepth - 2)));
    // One level more than the passing chain must fail, so the limit is hit exactly at kMaxDepth.
    EXPECT_FALSE(load(nested(kMaxDepth - 1)));
}

TEST(T3TLoader, ResourcesThatAreNotModelsGiveNothing) {
    nov::QelReader reader;
    // A default-constructed reader: ids -1 and 0 give null instead of a model.
    EXPECT_FALSE(loadMeshModel(-1, reader));
    EXPECT_FALSE(loadMeshModel(0, reader));
}

TEST(T3TLoader, SeedCorpusIsWhatTheWriterMakes) {
    // Checks the "t3t" seed corpus against the files t3tSeeds() builds.
    quaven::test::checkSeedCorpus("t3t", quaven::fixtures::t3tSeeds());
}

} // namespace
