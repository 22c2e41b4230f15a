// Proxy mesh files: golden bytes, what each format keeps, and every malformed-file row.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "Proxy/ProxyFormats.h"
#include "base/Exception.h"

using namespace Nuvela;
namespace fs = std::filesystem;

namespace {

// The stored files serve both ways: writer tests compare fresh output with them byte for byte, and
// reader tests load or damage them, so a change of layout shows up in both.
const fs::path DATA = fs::path(NUVELA_TEST_DATA) / "proxy";

// Reads in binary mode so that the CR LF line ends of an .obj and the NUL bytes of the binary
// formats arrive unchanged. A file that cannot be opened gives an empty string, not an error.
std::string readBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is destroyed at the end of the statement, so the bytes are flushed and the
// file closed before the caller goes on.
void writeBytes(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// The mesh of tests/data/proxy/golden.py.
Mesh quadMesh() {
    Mesh m;
    m.setNumVerts(4);
    m.setVert(0, 0, 0, 0);
    m.setVert(1, 1, 0, 0);
    m.setVert(2, 1, 1, 0);
    // The only vertex off the z = 0 plane; it makes the upper z bound 0.5, so a reader that loses
    // z is noticed.
    m.setVert(3, 0, 1, 0.5f);
    m.setNumFaces(2);
    m.faces[0].setVerts(0, 1, 2);
    m.faces[0].setMatID(3);
    // Hides the middle edge of face 0. This is the one edge that tells a format storing edge flags
    // from one that does not.
    m.faces[0].setEdgeVisFlags(1, 0, 1);
    m.faces[1].setVerts(0, 2, 3);
    // 65535 is the largest value of a 16-bit material ID, so a sign error or a narrower field
    // would change it.
    m.faces[1].setMatID(65535);
    m.setNumTVerts(4);
    m.setNumTVFaces(2);
    m.tVerts()[0] = Point3(0, 0, 0);
    m.tVerts()[1] = Point3(1, 0, 0);
    m.tVerts()[2] = Point3(1, 1, 0);
    m.tVerts()[3] = Point3(0, 1, 0);
    m.tvFace()[0].setTVerts(0, 1, 2);
    m.tvFace()[1].setTVerts(0, 2, 3);
    m.SpecifyNormals();
    MeshNormalSpec& n = *m.GetSpecifiedNormals();
    n.SetNumFaces(2);
    n.SetNumNormals(2);
    n.SetNormal(0, Point3(0, 0, 1));
    // Already of unit length (0.36 + 0.64 = 1), so normalising it leaves it the same up to
    // rounding.
    n.SetNormal(1, Point3(0.f, -0.6f, 0.8f));
    for (int k = 0; k < 3; ++k) {
        // Each face uses one normal for all three corners: face 0 takes normal 0 and face 1 takes
        // normal 1. Mixed-up faces therefore give a wrong index.
        n.Face(0).SetNormalID(k, 0);
        n.Face(1).SetNormalID(k, 1);
        n.Face(0).SetSpecified(k);
        n.Face(1).SetSpecified(k);
    }
    return m;
}

// Gives each test an empty folder of its own. The process ID and the test name in the path keep
// test processes running side by side apart, and emptying the folder first matters because some
// tests count its entries.
class ProxyFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("nuvela_proxy_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    // Only builds the path; nothing is created, so a test can also use it to name a file that must
    // not exist.
    String at(const std::string& name) const { return String((dir / name).string()); }
    fs::path dir;
};

// What a successful read yields. The bounds hold the lowest corner at index 0 and the highest at
// index 1.
struct Read {
    Mesh mesh;
    Pos bounds[2];
};

// Goes through the file name, so the extension chooses the format; parse() below skips that choice
// and hands bytes straight to one parser. Exceptions pass through both to the test.
Read readFile(const String& path) {
    Read r;
    readProxyMesh(r.mesh, path, r.bounds);
    return r;
}

// All three parsers share this signature, which lets one helper, and one table of rows, drive any
// of them.
Read parse(void (*parser)(Mesh&, std::string_view, Pos*), const std::string& bytes) {
    Read r;
    parser(r.mesh, bytes, r.bounds);
    return r;
}

} // namespace

TEST_F(ProxyFiles, WritersProduceTheGoldenBytes) {
    for (const char* name : {"quad.nmesh", "quad.nbin", "quad.obj"}) {
        SCOPED_TRACE(name);
        Mesh m = quadMesh();
        writeProxyMesh(at(name), m);
        EXPECT_EQ(readBytes(dir / name), readBytes(DATA / name));
        // Nothing but the file itself is left in the folder.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
        // Each format starts with an empty folder again; otherwise the count of one entry would
        // fail for the second name.
        fs::remove(dir / name);
    }
}

// Reads the stored files rather than freshly written ones, so a mistake made alike in a writer and
// its reader cannot cancel out.
TEST_F(ProxyFiles, EachFormatKeepsItsPartOfTheMesh) {
    struct Row {
        const char* file;
        bool keepsEdges;
    } rows[] = {{"quad.nmesh", true}, {"quad.nbin", false}, {"quad.obj", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        Read r = readFile(String((DATA / row.file).string()));
        Mesh& m = r.mesh;
        ASSERT_EQ(m.getNumVerts(), 4);
        ASSERT_EQ(m.getNumFaces(), 2);
        EXPECT_EQ(m.verts[3], Point3(0.f, 1.f, 0.5f));
        EXPECT_EQ(m.faces[1].v[2], 3u);
        EXPECT_EQ(m.faces[0].getMatID(), 3);
        EXPECT_EQ(m.faces[1].getMatID(), 65535);
        // This edge was hidden in the source mesh. Only .nmesh brings it back hidden; the other
        // two formats return it visible.
        EXPECT_EQ(m.faces[0].getEdgeVis(1), row.keepsEdges ? 0 : 1);
        EXPECT_EQ(m.faces[0].getEdgeVis(0), 1);
        MeshNormalSpec* n = m.GetSpecifiedNormals();
        ASSERT_NE(n, nullptr);
        ASSERT_EQ(n->GetNumNormals(), 2);
        // Compared with a tolerance because -0.6 has no exact binary form and the .obj file
        // carries it as decimal text.
        EXPECT_NEAR(n->Normal(1).y, -0.6f, 1e-6f);
        EXPECT_EQ(n->GetNormalIndex(1, 2), 1);
        EXPECT_EQ(n->GetNormalIndex(0, 0), 0);
        ASSERT_EQ(m.getNumTVerts(), 4);
        EXPECT_EQ(m.tVerts()[2], Point3(1, 1, 0));
        EXPECT_EQ(m.tvFace()[1].t[1], 2u);
        // quadMesh() fills channel 1 only. Channel 0 has a count in the .nmesh file all the same,
        // and must not come back as a supported channel.
        EXPECT_FALSE(m.mapSupport(0));
        EXPECT_EQ(r.bounds[0].x, 0.f);
        EXPECT_EQ(r.bounds[1].y, 1.f);
        EXPECT_EQ(r.bounds[1].z, 0.5f);
    }
}

TEST_F(ProxyFiles, NMeshKeepsEveryMapChannelAndAgreesOnChannelsWithoutMapVertices) {
    Mesh m = quadMesh();
    m.setNumMapVerts(3, 2);
    m.Map(3).tv[1] = Point3(0.25f, 0.5f, 0.75f);
    // Channel 3 has two map vertices, so 0 and 1 are the only indices a face may use here.
    m.mapFaces(3)[1].setTVerts(1, 0, 1);
    // Channel 4 has map faces but no map vertices: written as unsupported, not misread.
    m.setMapSupport(4, TRUE);
    ASSERT_TRUE(m.mapSupport(4));
    writeProxyMesh(at("maps.nmesh"), m);
    Read r = readFile(at("maps.nmesh"));
    // Channels 0 to 4 make five: the count keeps the place of channel 4 although that channel
    // comes back unsupported.
    ASSERT_EQ(r.mesh.getNumMaps(), 5);
    ASSERT_TRUE(r.mesh.mapSupport(3));
    EXPECT_EQ(r.mesh.Map(3).tv[1], Point3(0.25f, 0.5f, 0.75f));
    EXPECT_EQ(r.mesh.mapFaces(3)[1].t[0], 1u);
    EXPECT_FALSE(r.mesh.mapSupport(4));
    // The material ID follows the map indices in a face record. If writer and reader disagreed
    // about whether channel 4 has indices, the ID of the last face would be taken from the wrong
    // bytes.
    EXPECT_EQ(r.mesh.faces[1].getMatID(), 65535);
}

TEST_F(ProxyFiles, ObjWithoutTextureVerticesWritesZeroTextureIndicesAndReadsThemBack) {
    Mesh m = quadMesh();
    // Drops the texture channel, so the face lines have no texture vertex to point to.
    m.setMapSupport(1, FALSE);
    writeProxyMesh(at("plain.obj"), m);
    const std::string text = readBytes(dir / "plain.obj");
    EXPECT_EQ(text.find("vt"), std::string::npos);
    // File indices start at 1: corners 0, 1, 2 become 1, 2, 3, and normal 0 becomes 1. The 0 in
    // the middle means no texture vertex. The blank before the CR LF is part of the written
    // format.
    EXPECT_NE(text.find("f 1/0/1 2/0/1 3/0/1 \r\n"), std::string::npos);
    Read r = readFile(at("plain.obj"));
    EXPECT_EQ(r.mesh.getNumFaces(), 2);
    EXPECT_FALSE(r.mesh.mapSupport(1));
}

// The extension is compared with case, and anything but the exact lower-case names falls to
// .nmesh. Writer and reader must follow the same rule, or a file written under such a name could
// not be read back.
TEST_F(ProxyFiles, UpperCaseExtensionsAreNMesh) {
    Mesh m = quadMesh();
    writeProxyMesh(at("a.OBJ"), m);
    writeProxyMesh(at("a.NBIN"), m);
    EXPECT_EQ(readBytes(dir / "a.OBJ"), readBytes(DATA / "quad.nmesh"));
    EXPECT_EQ(readBytes(dir / "a.NBIN"), readBytes(DATA / "quad.nmesh"));
    fs::copy_file(DATA / "quad.obj", dir / "b.OBJ");
    try {
        readFile(at("b.OBJ"));
        FAIL() << "a real OBJ file read as .nmesh";
    } catch (const Exception& e) {
        // The message without a size detail: the text of an OBJ file fails on its content, before
        // any shortage of bytes is worked out.
        EXPECT_EQ(e.getMessage(), "File is not valid nuvela binary mesh");
    }
}

namespace {

std::string golden(const char* name) { return readBytes(DATA / name); }

// Takes the string by value, so the golden bytes stay intact for the next row. The copy goes
// through memcpy because offsets such as 238 are not multiples of 4; the caller must leave four
// bytes after the offset.
std::string patched(std::string s, std::size_t at, std::uint32_t value) {
    std::memcpy(s.data() + at, &value, 4);
    return s;
}

// Offsets in quad.nmesh: header 20 bytes, 4 vertices, normals marker at 68, 2 normals, maps
// marker at 96, channel counts at 100 and 104, 4 map vertices, faces marker at 156, the first
// face record at 160 (39 bytes: v, n, t, id, edges), the end marker at 238.
constexpr std::size_t NM_V = 4, NM_N = 8, NM_M = 12, NM_F = 16, NM_NORMALS = 68, NM_MAPS = 96, NM_CH1 = 104,
                      NM_FACES = 156, NM_FACE0 = 160, NM_END = 238;
// Offsets in quad.nbin: vertex chunk at 0, normal chunk at 56, texture chunk at 88, face chunk
// at 144 with its first record at 152 (v, t, n).
constexpr std::size_t NB_NORMALS = 56, NB_TEX = 88, NB_FACES = 144, NB_FACE0 = 152;

} // namespace

TEST(ProxyFormatErrors, MalformedBinaryFilesFailWithTheirMessage) {
    const std::string nmesh = golden("quad.nmesh"), nbin = golden("quad.nbin");
    // Pins the layout the offsets rely on: 238 + 4 = 242 bytes. If the golden file changes shape,
    // the test stops here instead of patching the wrong fields.
    ASSERT_EQ(nmesh.size(), NM_END + 4);
    // Two face records fill the last 80 bytes, 40 each: nine indices take 36 of them.
    ASSERT_EQ(nbin.size(), NB_FACE0 + 80);
    // Shortages add a size to this text. "At least" appears while the channel counts are unread:
    // header 20, vertices 48, normals with marker 28, maps marker 4, two channel counts 8, faces
    // marker 4, two faces of 27 without map indices 54 and end marker 4 make 170. A file cut at 40
    // bytes is thus at least 130 short. Cut at 170, with the counts known, it is exactly 242 - 170
    // = 72 short.
    const char* NM = "File is not valid nuvela binary mesh";
    const char* NB = "Error in binary mesh";
    // The huge counts check that sizes are worked out in more than 32 bits: 0x40000000 map
    // vertices of 12 bytes, in place of the four real ones, need 12884901888 - 48 = 12884901840
    // bytes more than the file has.
    struct Row {
        const char* name;
        void (*parser)(Mesh&, std::string_view, Pos*);
        // A std::string rather than a char pointer, since the bytes contain NULs.
        std::string bytes;
        // Null marks a row that must be accepted. Seven trailing bytes are the longest tail that
        // is still shorter than the 8-byte chunk header of .nbin.
        const char* message;
    } rows[] = {
        {"nmesh empty", parseNMesh, "", "File is not valid nuvela binary mesh: the file is empty"},
        {"nmesh short by one byte", parseNMesh, nmesh.substr(0, nmesh.size() - 1),
         "File is not valid nuvela binary mesh: the file ends 1 byte short of what it describes"},
        {"nmesh cut inside the faces", parseNMesh, nmesh.substr(0, NM_FACE0 + 10),
         "File is not valid nuvela binary mesh: the file ends 72 bytes short of what it describes"},
        {"nmesh cut inside the header", parseNMesh, nmesh.substr(0, 7),
         "File is not valid nuvela binary mesh: the file ends at least 1 byte short of what it describes"},
        {"nmesh cut inside the vertices", parseNMesh, nmesh.substr(0, 40),
         "File is not valid nuvela binary mesh: the file ends at least 130 bytes short of what it describes"},
        {"nmesh bad magic", parseNMesh, patched(nmesh, 0, 0xABCDEF01u), NM},
        {"nmesh negative count", parseNMesh, patched(nmesh, NM_N, 0xFFFFFFFFu), NM},
        {"nmesh vertex count beyond the file", parseNMesh, patched(nmesh, NM_V, 0x7FFFFFFFu),
         "File is not valid nuvela binary mesh: the file ends at least 25769803644 bytes short of what it describes"},
        {"nmesh face count beyond the file", parseNMesh, patched(nmesh, NM_F, 0x10000000u),
         "File is not valid nuvela binary mesh: the file ends at least 7247757186 bytes short of what it describes"},
        {"nmesh too many channels", parseNMesh, patched(nmesh, NM_M, 101u), NM},
        {"nmesh channel count beyond the file", parseNMesh, patched(nmesh, NM_CH1, 0x40000000u),
         "File is not valid nuvela binary mesh: the file ends 12884901840 bytes short of what it describes"},
        {"nmesh normals marker", parseNMesh, patched(nmesh, NM_NORMALS, 0), NM},
        {"nmesh maps marker", parseNMesh, patched(nmesh, NM_MAPS, 0), NM},
        {"nmesh faces marker", parseNMesh, patched(nmesh, NM_FACES, 0), NM},
        {"nmesh end marker", parseNMesh, patched(nmesh, NM_END, 0), NM},
        {"nmesh vertex index", parseNMesh, patched(nmesh, NM_FACE0 + 8, 4), NM},
        {"nmesh negative vertex index", parseNMesh, patched(nmesh, NM_FACE0, 0xFFFFFFFFu), NM},
        {"nmesh normal index", parseNMesh, patched(nmesh, NM_FACE0 + 12, 2), NM},
        {"nmesh map index", parseNMesh, patched(nmesh, NM_FACE0 + 24, 4), NM},
        {"nbin short by one byte", parseNBin, nbin.substr(0, nbin.size() - 1), NB},
        {"nbin trailing byte", parseNBin, nbin + '\0', nullptr /* a chunk header the file ends inside ends the loop */},
        {"nbin seven trailing bytes", parseNBin, nbin + std::string(7, '\x7f'), nullptr},
        {"nbin chunk kind", parseNBin, patched(nbin, NB_NORMALS, 4), NB},
        {"nbin negative count", parseNBin, patched(nbin, NB_NORMALS + 4, 0xFFFFFFFFu), NB},
        {"nbin count beyond the file", parseNBin, patched(nbin, NB_FACES + 4, 0x7FFFFFFFu), NB},
        {"nbin vertex index", parseNBin, patched(nbin, NB_FACE0, 4), NB},
        {"nbin texture index", parseNBin, patched(nbin, NB_FACE0 + 12, 0xFFFFFFFFu), NB},
        {"nbin normal index", parseNBin, patched(nbin, NB_FACE0 + 24, 2), NB},
        {"nbin faces before their vertices", parseNBin, nbin.substr(NB_FACES) + nbin.substr(0, NB_FACES),
         nullptr /* valid: order is free, indices checked at the end */},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Mesh mesh;
        // One vertex and bounds of 7 are marks that no golden file would produce, so a parser that
        // writes its results before it has checked everything is caught.
        mesh.setNumVerts(1);
        Pos bounds[2] = {Pos(7.f, 7.f, 7.f), Pos(7.f, 7.f, 7.f)};
        try {
            row.parser(mesh, row.bytes, bounds);
            EXPECT_EQ(row.message, nullptr) << "accepted";
        } catch (const Exception& e) {
            // A refusal of a row meant to be accepted stops the test here, before the null message
            // is compared as text.
            ASSERT_NE(row.message, nullptr) << e.getMessage().toNarrow();
            EXPECT_EQ(e.getCode(), Exception::CODE_STOP);
            EXPECT_EQ(e.getMessage().toNarrow(), row.message);
            // Nothing half-loaded: the mesh and the bounds are as they were.
            EXPECT_EQ(mesh.getNumVerts(), 1);
            EXPECT_EQ(bounds[0].x, 7.f);
        }
    }
    (void)NB_TEX;
}

TEST(ProxyFormatErrors, AcceptedOddities) {
    const std::string nmesh = golden("quad.nmesh");
    // A byte after the end marker is ignored.
    Read trailing = parse(parseNMesh, nmesh + 'x');
    EXPECT_EQ(trailing.mesh.getNumFaces(), 2);
    // An empty .nbin file is an empty mesh with empty bounds.
    Read empty = parse(parseNBin, "");
    EXPECT_EQ(empty.mesh.getNumVerts(), 0);
    // The lower bound at plus infinity and the upper at minus infinity are the start values of a
    // growing box: the first point added would replace both.
    EXPECT_TRUE(std::isinf(empty.bounds[0].x) && empty.bounds[0].x > 0.f);
    EXPECT_TRUE(std::isinf(empty.bounds[1].z) && empty.bounds[1].z < 0.f);
    // Texture indices of a face chunk written before any texture chunk are not used.
    const std::string nbin = golden("quad.nbin");
    // Moves the 88-byte face chunk ahead of the texture chunk, so faces now start at 88 and the
    // texture chunk comes last.
    std::string reordered = nbin.substr(0, NB_TEX) + nbin.substr(NB_FACES) + nbin.substr(NB_TEX, NB_FACES - NB_TEX);
    // 88 + 8 for the chunk header + 12 for the vertex indices = 108, the first texture index. The
    // value would be refused if it were checked.
    reordered = patched(reordered, NB_TEX + 8 + 12, 0xFFFFFFFFu);
    Read untextured = parse(parseNBin, reordered);
    EXPECT_EQ(untextured.mesh.getNumFaces(), 2);
    // The texture chunk that follows the faces does not turn the channel on afterwards.
    EXPECT_FALSE(untextured.mesh.mapSupport(1));
}

TEST(ProxyFormatErrors, ObjLines) {
    const std::string head = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 1\nvn 0 0 1\n";
    // Each refusal names the line and what the subset expects there.
    struct Row {
        const char* name;
        // The row with binary data gives its length of 5 explicitly; built from the plain literal,
        // the string would end at the NUL and the bad bytes would never reach the parser.
        std::string text;
        bool valid;
        // Rows that must be accepted leave this out. For the others it is a part of the message,
        // not the whole.
        const char* reason = "";
    } rows[] = {
        {"empty", "", true},
        {"plain", head + "f 1/0/1 2/0/1 3/0/1\n", true},
        {"vertex index 0", head + "f 0/0/1 2/0/1 3/0/1\n", false, "line 6: a face's vertex index must be 1 to 4"},
        {"normal index 0", head + "f 1/0/0 2/0/1 3/0/1\n", false, "line 6: a face's normal index must be 1 to 1"},
        {"vertex index past the end", head + "f 1/0/1 2/0/1 5/0/1\n", false, "not 5; the line reads \"f 1/0/1 2/0/1 5/0/1\""},
        {"normal index past the end", head + "f 1/0/1 2/0/1 3/0/2\n", false, "normal index must be 1 to 1"},
        {"negative index", head + "f -1/0/1 2/0/1 3/0/1\n", false, "line 6: a face's indices must not be negative"},
        {"index beyond int", head + "f 1/0/1 2/0/1 99999999999/0/1\n", false, "line 6: a face must be \"f v/t/n v/t/n v/t/n\""},
        {"texture index 0 with texture vertices", head + "vt 0 0 0\nf 1/0/1 2/1/1 3/1/1\n", false, "line 7: a face's texture vertex index"},
        {"texture index past the end", head + "vt 0 0 0\nf 1/2/1 2/1/1 3/1/1\n", false, "must be 1 to 1 (the texture vertices"},
        {"missing texture index", head + "f 1//1 2//1 3//1\n", false, "\"f v//n\" are not part of the proxy subset"},
        {"no slashes", head + "f 1 2 3\n", false, "line 6: a face must be"},
        {"usemtl with a name", head + "usemtl bark\nf 1/0/1 2/0/1 3/0/1\n", false, "line 6: \"usemtl\" must name a material ID number"},
        {"vt with two numbers", "vt 0.5 0.5\n", false, "line 1: a texture vertex must be \"vt u v w\""},
        {"vp line", "vp 0.5 0.5 0\n", false, "line 1: a vertex must be \"v x y z\""},
        {"vertex with a comma", "v 0,5 1 1\n", false, "a vertex must be"},
        {"non-finite number", "v nan 0 0\n", false, "a vertex must be"},
        {"binary data", head + std::string("g \0\x01\n", 5), false, "line 6: binary data (a NUL byte)"},
        {"comments and groups", "# x\no a\ng b\ns 1\nmtllib m.mtl\n usemtl 4\n", true},
        {"CR LF and exponents", "v 1e-07 2E+003 -3.5\r\nvn 0 0 1\r\n", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Mesh mesh;
        Pos bounds[2];
        try {
            parseObj(mesh, row.text, bounds);
            EXPECT_TRUE(row.valid);
        } catch (const Exception& e) {
            EXPECT_FALSE(row.valid);
            const std::string message = e.getMessage().toNarrow();
            // rfind with position 0 looks only at the start of the string, so this is a test for
            // the prefix.
            EXPECT_EQ(message.rfind("NuvelaProxy: Invalid OBJ file, line ", 0), 0u) << message;
            EXPECT_NE(message.find(row.reason), std::string::npos) << message;
            // Most refused rows have read four good vertices before the bad line; none of them may
            // show up in the caller's mesh.
            EXPECT_EQ(mesh.getNumVerts(), 0);
        }
    }
}

TEST(ProxyObjReader, QuadsMaterialsAndNumbers) {
    Read r = parse(parseObj, "v 1e-07 2E+003 -3.5\nv 1 0 0\nv 0 1 0\nv 1 1 1\nvn 0 0 1\n"
                             "f 1/0/1 2/0/1 3/0/1 4/0/1\n"
                             "usemtl 70000\nf 2/0/1 3/0/1 4/0/1\n");
    // The four-cornered face counts as one triangle, not two, so the two face lines give two
    // faces.
    ASSERT_EQ(r.mesh.getNumFaces(), 2);
    EXPECT_EQ(r.mesh.faces[0].v[2], 2u); // the first three corners of the quad
    // No usemtl line comes before this face, so it gets the default ID.
    EXPECT_EQ(r.mesh.faces[0].getMatID(), 65535);
    // IDs keep their low 16 bits: 70000 - 65536 = 4464.
    EXPECT_EQ(r.mesh.faces[1].getMatID(), 70000 & 0xFFFF);
    EXPECT_FLOAT_EQ(r.mesh.verts[0].x, 1e-07f);
    EXPECT_FLOAT_EQ(r.mesh.verts[0].y, 2000.f);
    EXPECT_EQ(r.bounds[0].z, -3.5f);
    EXPECT_EQ(r.bounds[1].y, 2000.f);
}

TEST_F(ProxyFiles, ObjReaderLeavesTheProcessLocaleAlone) {
    // Copied into a string because the pointer setlocale returns may be overwritten by the next
    // call.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    // Changes a single category, so the full locale name differs from the starting one unless they
    // already matched; a reader that put back a fixed locale would be seen.
    ASSERT_NE(std::setlocale(LC_NUMERIC, "C.UTF-8"), nullptr);
    const std::string set = std::setlocale(LC_ALL, nullptr);
    Read r = readFile(String((DATA / "quad.obj").string()));
    EXPECT_EQ(r.mesh.verts[3].z, 0.5f);
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), set);
    // The locale belongs to the whole process, so later tests would inherit the change.
    std::setlocale(LC_ALL, before.c_str());
}

// Failures to open carry CODE_FILE and name the path, unlike malformed content, which carries
// CODE_STOP.
TEST_F(ProxyFiles, FileFailuresKeepExistingFilesWhole) {
    // Unopenable paths, for reading and writing.
    for (const String& path : {String(""), at("missing.nmesh"), at("missing.obj"), at("missing.nbin")}) {
        Mesh m;
        Pos b[2];
        try {
            readProxyMesh(m, path, b);
            ADD_FAILURE() << "read " << path.toNarrow();
        } catch (const Exception& e) {
            EXPECT_EQ(e.getCode(), Exception::CODE_FILE);
            EXPECT_EQ(e.getMessage(), String("Cannot open/read/write file '") + path + "'");
        }
    }
    // The failure comes when the writer is made, before any mesh data is handed over.
    EXPECT_THROW(createMeshWriter(at("no/such/folder/a.nmesh")), Exception);
    // A writer dropped before commit (a failed write) leaves the old file as it was.
    writeBytes(dir / "keep.nmesh", "old");
    {
        auto writer = createMeshWriter(at("keep.nmesh"));
        Mesh m = quadMesh();
        // Writes the complete mesh but never commits. Leaving the block destroys the writer, which
        // must discard its output and any temporary file.
        writeMeshTo(*writer, m);
    }
    EXPECT_EQ(readBytes(dir / "keep.nmesh"), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(ProxyFiles, SectionOperationsAreRefusedWhereTheFormatHasNone) {
    auto nmesh = createMeshWriter(at("a.nmesh"));
    EXPECT_THROW(nmesh->beginSection(SECTION_VERTICES, 0), Exception);
    auto obj = createMeshWriter(at("a.obj"));
    // Has to come first: the vector below is refused because the face section is open, where an
    // .obj takes no vectors.
    obj->beginSection(SECTION_FACES, 0);
    try {
        obj->writeVector(Pos(0.f, 0.f, 0.f));
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.getMessage().toNarrow().find("STOP@"), 0u);
    }
}
