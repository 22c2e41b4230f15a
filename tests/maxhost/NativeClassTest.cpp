/*
 * Exercises the host's own objects, maps, materials, lights and image readers directly in this
 * process, through the interfaces a renderer would use. Most tests create an object with make, set
 * parameters by name or through its parameter block, and compare what it answers with values that
 * can be worked out by hand. Image tests first write small files with known pixels and then read
 * them back through the bitmap texture or the loader. The scene and the class registry are shared
 * by the process, so tests clear the scene or delete what they created.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <cstring>
#include <iterator>

#include <cmath>
#include <cstdio>
#include <string>

#include <jpeglib.h>
#include <png.h>

#include <OpenEXR/ImfRgbaFile.h>

#include "HostTestSupport.h"
#include "common/HostShadeContext.h"

namespace {

// Cuts each character to one byte, which is enough for the ASCII paths and messages printed here.
std::string narrow(const std::wstring& s) { return std::string(s.begin(), s.end()); }

// Projects by dropping z. GetRenderMesh asks for a view, and this is the least that satisfies it.
class TestView : public View {
public:
    Point2 ViewToScreen(Point3 p) override { return Point2(p.x, p.y); }
};

// Registers the classes on each call, so tests need no order among themselves and registration has
// to bear being repeated. A failed creation is recorded but null is still returned, and callers
// use the pointer without checking it. The caller owns the object until something else takes it
// over.
template <class T>
T* make(SClass_ID s, Class_ID c) {
    host::registerNativeClasses();
    T* t = host::create<T>(s, c);
    EXPECT_NE(t, nullptr);
    return t;
}

// A point with texture coordinates only; tests that need tangents or a normal fill them in
// afterwards.
host::MapPoint at(float u, float v) {
    host::MapPoint mp;
    mp.uvw = Point3(u, v, 0.f);
    return mp;
}

TEST(NativeClasses, BoxRenderMeshNormalsKeyedNodeAndTargetCamera) {
    host::clearScene();
    auto* box = make<host::BoxObject>(GEOMOBJECT_CLASS_ID, BOXOBJ_CLASS_ID);
    ASSERT_TRUE(host::setProperty(box, L"length", FPValue(4.f)));
    ASSERT_TRUE(host::setProperty(box, L"width", FPValue(2.f)));
    AnimateOn();
    // With animation on, a value set at time 1600 becomes a key and the default of 25 stays valid
    // at time 0; with it off the height would simply change at all times.
    box->pblock->SetValue(host::kBoxHeight, 1600, 10.f);
    AnimateOff();
    INode* node = host::createNode(box);
    EXPECT_STREQ(node->GetName(), L"Box");
    AnimateOn();
    node->SetNodeTM(1600, TransMatrix(Point3(0.f, 0.f, 8.f)));
    AnimateOff();
    TestView view;
    BOOL del = FALSE;
    Object* obj = node->EvalWorldState(800).obj;
    // Nothing modifies the box, so evaluation hands out the object itself rather than a derived
    // copy.
    ASSERT_EQ(obj, box);
    // The flag reports who owns the mesh: when it comes back TRUE the caller has to delete it, as
    // happens further down.
    Mesh* mesh = box->GetRenderMesh(800, node, view, del);
    ASSERT_NE(mesh, nullptr);
    EXPECT_TRUE(del);
    ASSERT_EQ(mesh->getNumFaces(), 12);
    // Height keyed from 25 to 10: halfway 17.5; the box is 2 wide (x) and 4 long (y).
    const Box3 bb = mesh->getBoundingBox();
    EXPECT_FLOAT_EQ(bb.Max().z, 17.5f);
    EXPECT_FLOAT_EQ(bb.Max().x, 1.f);
    EXPECT_FLOAT_EQ(bb.Max().y, 2.f);
    // The height changes all the time, so the answer for 800 holds for that one instant. A wider
    // interval would let a renderer reuse an outdated mesh.
    EXPECT_EQ(box->ObjectValidity(800), Interval(800, 800));
    // Each side its own smoothing group: 24 normals, each the side's.
    EXPECT_EQ(mesh->faces[2].getSmGroup(), 1u << 2); // side 1, the top
    // Six sides with four corners each make 24 normals, because no two sides share a smoothing
    // group. Smoothing across the edges would merge them at the corners.
    mesh->SpecifyNormals();
    mesh->GetSpecifiedNormals()->CheckNormals();
    EXPECT_EQ(mesh->GetSpecifiedNormals()->GetNumNormals(), 24);
    // Refreshes the face normals that the loop compares with; a dot product of 1 between unit
    // vectors means the same direction.
    mesh->buildNormals();
    for (int f = 0; f < 12; ++f) {
        EXPECT_NEAR(DotProd(mesh->GetSpecifiedNormals()->GetNormal(f, 1), mesh->getFaceNormal(f)), 1.f, 1e-6f);
    }
    // All six sides share the four corners of one texture square.
    EXPECT_EQ(mesh->getNumTVerts(), 4);
    mesh->DeleteThis();
    // The node at two times.
    EXPECT_NEAR(node->GetNodeTM(0).GetTrans().z, 0.f, 1e-6f);
    // The node moves from z 0 at time 0 to 8 at 1600, so 1200 is three quarters of the way: 6.
    EXPECT_NEAR(node->GetNodeTM(1200).GetTrans().z, 6.f, 1e-5f);
    // A target camera looking at the box from the front.
    auto* cam = make<GenCamera>(CAMERA_CLASS_ID, LOOKAT_CAM_CLASS_ID);
    INode* camNode = host::createNode(cam, L"Camera01");
    INode* target = host::createNode(host::create<Object>(GEOMOBJECT_CLASS_ID, targetClassID), L"Camera01.Target");
    camNode->SetNodeTM(0, TransMatrix(Point3(0.f, -10.f, 0.f)));
    camNode->SetTarget(target);
    target->SetNodeTM(0, TransMatrix(Point3(0.f, 0.f, 0.f)));
    // The distance is stored in the camera, so it has to be refreshed after either node moves.
    // From y -10 to the origin it is 10.
    cam->UpdateTargDistance(0, camNode);
    EXPECT_FLOAT_EQ(cam->GetTDist(0), 10.f);
    // A camera looks along its own negative z axis, which is row 2 of its matrix. Negated, its y
    // must be 1: the view goes along +Y, towards the target.
    EXPECT_NEAR(-camNode->GetNodeTM(0).GetRow(2).y, 1.f, 1e-6f);
    EXPECT_FALSE(cam->IsOrtho());
    // 0.785398 is a quarter of pi, a field of view of 45 degrees.
    EXPECT_NEAR(cam->GetFOV(0), 0.785398f, 1e-6f);
    // Conversion for renderers that ask for a triangle object.
    ASSERT_TRUE(box->CanConvertToType(triObjectClassID));
    // Time 0 lies before the height key, so the converted mesh has the full default height of 25.
    // The conversion makes a separate object, which the test deletes on its own.
    auto* tri = dynamic_cast<TriObject*>(box->ConvertToType(0, triObjectClassID));
    ASSERT_NE(tri, nullptr);
    EXPECT_FLOAT_EQ(tri->GetMesh().getBoundingBox().Max().z, 25.f);
    tri->DeleteThis();
    host::clearScene();
}

TEST(NativeClasses, PrimitivesAreClosedAndFacingOut) {
    host::registerNativeClasses();
    Mesh sphere;
    host::buildSphereMesh(sphere, 2.f, 32, true);
    Mesh plane;
    host::buildPlaneMesh(plane, 4.f, 6.f, 2, 3);
    // Two by three segments, each of two triangles. Length 4 runs along y and width 6 along x, so
    // the far corner of the centred plane is (3, 2).
    EXPECT_EQ(plane.getNumFaces(), 12);
    EXPECT_EQ(plane.getBoundingBox().Max(), Point3(3.f, 2.f, 0.f));
    plane.buildNormals();
    for (int f = 0; f < plane.getNumFaces(); ++f) {
        EXPECT_NEAR(plane.getFaceNormal(f).z, 1.f, 1e-6f);
    }
    // Every sphere face points away from the centre, and the faces close the surface: the
    // divergence theorem gives the volume.
    sphere.buildNormals();
    double volume = 0;
    for (int f = 0; f < sphere.getNumFaces(); ++f) {
        const Point3 a = sphere.verts[sphere.faces[f].v[0]], b = sphere.verts[sphere.faces[f].v[1]], c = sphere.verts[sphere.faces[f].v[2]];
        const Point3 centre = (a + b + c) / 3.f;
        // The sphere is centred on the origin, so a face's centre is itself a vector pointing
        // outwards.
        EXPECT_GT(DotProd(sphere.getFaceNormal(f), centre), 0.f) << f;
        // Adds the signed volume of the tetrahedron between the origin and the face. A face turned
        // inwards would subtract its share and a hole would leave its share out; either one lowers
        // the sum.
        volume += DotProd(a, CrossProd(b, c)) / 6.0;
    }
    // An inscribed polyhedron: a little less than the sphere.
    const double ball = 4.0 / 3.0 * 3.14159265 * 8.0;
    EXPECT_LT(volume, ball);
    // The exact ball has a volume of about 33.51, so the sum has to lie between about 32.51 and
    // that.
    EXPECT_GT(volume, 0.97 * ball);
}

TEST(NativeClasses, CheckerTilingMirrorAndNestedMaps) {
    auto* checker = make<host::CheckerMap>(TEXMAP_CLASS_ID, CHECKER_CLASS_ID);
    // Quadrants: (0,0) color1 black, (0.5,0) color2 white.
    EXPECT_EQ(checker->colorAt(at(0.25f, 0.25f), nullptr), AColor(0.f, 0.f, 0.f, 1.f));
    EXPECT_EQ(checker->colorAt(at(0.75f, 0.25f), nullptr), AColor(1.f, 1.f, 1.f, 1.f));
    EXPECT_EQ(checker->colorAt(at(1.25f, 0.25f), nullptr), AColor(0.f, 0.f, 0.f, 1.f)); // wraps
    auto* uv = dynamic_cast<host::StandardUVGen*>(checker->GetTheUVGen());
    ASSERT_NE(uv, nullptr);
    EXPECT_EQ(checker->GetTextureTiling(), U_WRAP | V_WRAP);
    EXPECT_EQ(checker->colorAt(at(0.8f, 0.25f), nullptr), AColor(1.f, 1.f, 1.f, 1.f));
    uv->SetUScl(2.f, 0); // two tiles across, about the centre: u 0.8 -> 1.1 -> 0.1
    EXPECT_EQ(checker->colorAt(at(0.8f, 0.25f), nullptr), AColor(0.f, 0.f, 0.f, 1.f));
    // Each setting goes back to its default before the next one is tried, so that every
    // expectation depends on a single change.
    uv->SetUScl(1.f, 0);
    uv->SetTextureTiling(V_WRAP | U_MIRROR);
    EXPECT_EQ(checker->colorAt(at(1.25f, 0.25f), nullptr), AColor(1.f, 1.f, 1.f, 1.f)); // mirrored: 0.75
    uv->SetTextureTiling(V_WRAP);
    // Outside the tile the map is fully transparent, so only alpha is compared.
    EXPECT_EQ(checker->colorAt(at(1.25f, 0.25f), nullptr).a, 0.f); // outside, no tiling
    uv->SetTextureTiling(U_WRAP | V_WRAP);
    uv->SetUOffs(0.5f, 0);
    // The offset shifts the image to the right: u 0.25 becomes -0.25, which wraps to 0.75 and
    // lands in a white quadrant.
    EXPECT_EQ(checker->colorAt(at(0.25f, 0.25f), nullptr), AColor(1.f, 1.f, 1.f, 1.f));
    uv->SetUOffs(0.f, 0);
    // A nested checker in the first slot, switched on and off.
    auto* inner = make<host::CheckerMap>(TEXMAP_CLASS_ID, CHECKER_CLASS_ID);
    // Both colours are red, so the nested map answers the same wherever it is sampled and cannot
    // be taken for the outer pattern.
    inner->pblock->SetValue(host::kColor1, 0, Color(1.f, 0.f, 0.f));
    inner->pblock->SetValue(host::kColor2, 0, Color(1.f, 0.f, 0.f));
    checker->SetSubTexmap(0, inner);
    EXPECT_EQ(checker->GetSubTexmapSlotName(0), L"map1");
    EXPECT_EQ(checker->colorAt(at(0.25f, 0.25f), nullptr), AColor(1.f, 0.f, 0.f, 1.f));
    // Switching the slot off keeps the nested map but returns to the plain colour, black. It stays
    // off for the viewport check below, where the first pixel would otherwise be red.
    ASSERT_TRUE(host::setProperty(checker, L"map1Enabled", FPValue(0)));
    EXPECT_EQ(checker->colorAt(at(0.25f, 0.25f), nullptr), AColor(0.f, 0.f, 0.f, 1.f));
    EXPECT_EQ(checker->Requirements(0), MTLREQ_UV);
    // The viewport texture shows the same pattern (bottom row first).
    host::RecordingTexHandleMaker thm(8);
    Interval valid = FOREVER;
    BITMAPINFO* dib = checker->GetVPDisplayDIB(0, thm, valid);
    ASSERT_NE(dib, nullptr);
    // The maker asks for 8 pixels a side, so pixel 0 lies in the black quadrant and pixel 7, at
    // the end of the same row, in the white one.
    EXPECT_EQ(dib->bmiHeader.biWidth, 8);
    EXPECT_EQ(dib->bmiColors[0].rgbRed, 0);
    EXPECT_EQ(dib->bmiColors[7].rgbRed, 255);
    TexHandle* h = thm.MakeHandle(dib);
    EXPECT_NE(h->GetHandle(), 0u);
    h->DeleteThis();
    // The nested checker is referenced by this one, so the test does not delete it separately.
    checker->DeleteMe();
}

TEST(NativeClasses, NormalBumpPerturbsInTangentSpace) {
    auto* nb = make<host::NormalBumpMap>(TEXMAP_CLASS_ID, GNORMAL_CLASS_ID);
    auto* flat = make<host::CheckerMap>(TEXMAP_CLASS_ID, CHECKER_CLASS_ID);
    // Gives both checker colours the same value, which turns the checker into one flat colour and
    // makes the sampled position irrelevant.
    auto colour = [&](Color c) {
        flat->pblock->SetValue(host::kColor1, 0, c);
        flat->pblock->SetValue(host::kColor2, 0, c);
    };
    nb->SetSubTexmap(0, flat);
    host::MapPoint mp = at(0.1f, 0.1f);
    mp.dPdu = Point3(0.f, 1.f, 0.f); // tangent along world y
    mp.dPdv = Point3(0.f, 0.f, 1.f);
    mp.normal = Point3(1.f, 0.f, 0.f);
    // Each channel is decoded as 2 * c - 1, so this colour means (0, 0, 1): straight along the
    // surface normal, with nothing to perturb.
    colour(Color(0.5f, 0.5f, 1.f));
    EXPECT_NEAR(nb->perturbAt(mp, nullptr).Length(), 0.f, 1e-6f);
    // Leaning fully along the tangent: the perturbed normal is the tangent.
    colour(Color(1.f, 0.5f, 0.5f));
    // The result is an offset to add to the normal. (1, 0.5, 0.5) decodes to (1, 0, 0), the
    // tangent along world y, so the offset is (-1, 1, 0) and the sum is (0, 1, 0).
    Point3 n = mp.normal + nb->perturbAt(mp, nullptr);
    EXPECT_NEAR(n.y, 1.f, 1e-5f);
    EXPECT_NEAR(n.x, 0.f, 1e-5f);
    // Reverses the tangent's share: the normal now leans to (0, -1, 0), which is an offset of (-1,
    // -1, 0).
    ASSERT_TRUE(host::setProperty(nb, L"flipred", FPValue(1)));
    n = mp.normal + nb->perturbAt(mp, nullptr);
    EXPECT_NEAR(n.y, -1.f, 1e-5f);
    ASSERT_TRUE(host::setProperty(nb, L"mult_spin", FPValue(0.5f)));
    // The multiplier scales the offset, not the finished normal: half of (-1, -1, 0).
    EXPECT_NEAR((nb->perturbAt(mp, nullptr) - Point3(-0.5f, -0.5f, 0.f)).Length(), 0.f, 1e-5f);
    EXPECT_EQ(nb->ClassID(), Class_ID(0x243E22C6, 0x63F6A014));
    nb->DeleteMe();
}

TEST(NativeClasses, StandardMultiAndBlendMaterials) {
    auto* std2 = make<host::StandardMaterial>(MATERIAL_CLASS_ID, DMTL_CLASS_ID);
    ASSERT_TRUE(host::setProperty(std2, L"glossiness", FPValue(50.f)));
    ASSERT_TRUE(host::setProperty(std2, L"specularLevel", FPValue(120.f)));
    // Parameters are percentages while the interfaces answer fractions, so 50 becomes 0.5. The
    // specular level may go beyond 1: 120 becomes 1.2.
    EXPECT_FLOAT_EQ(std2->GetShininess(), 0.5f);
    ASSERT_NE(std2->GetShader(), nullptr);
    EXPECT_FLOAT_EQ(std2->GetShader()->GetSpecularLevel(), 1.2f);
    EXPECT_EQ(std2->StdIDToChannel(ID_DI), ID_DI);
    EXPECT_EQ(std2->NumSubTexmaps(), NTEXMAPS);
    EXPECT_EQ(std2->GetSubTexmapSlotName(ID_BU), L"bumpMap");
    // Checked before the opacity changes, so the flag seen afterwards must come from the opacity
    // alone.
    EXPECT_EQ(std2->Requirements(0) & MTLREQ_TRANSP, 0u);
    ASSERT_TRUE(host::setProperty(std2, L"opacity", FPValue(50.f)));
    EXPECT_NE(std2->Requirements(0) & MTLREQ_TRANSP, 0u);
    // Transparency is the complement of opacity; at 50 percent the two are equal.
    EXPECT_FLOAT_EQ(std2->GetXParency(), 0.5f);
    auto* map = make<host::CheckerMap>(TEXMAP_CLASS_ID, CHECKER_CLASS_ID);
    std2->SetSubTexmap(ID_DI, map);
    // Assigning a map switches its slot on without a further call.
    EXPECT_TRUE(std2->SubTexmapOn(ID_DI));
    EXPECT_NE(std2->Requirements(0) & MTLREQ_UV, 0u); // from the map
    // The map stays assigned, but a slot that is off must no longer ask the renderer for texture
    // coordinates.
    std2->EnableMap(ID_DI, FALSE);
    EXPECT_FALSE(std2->SubTexmapOn(ID_DI));
    EXPECT_EQ(std2->Requirements(0) & MTLREQ_UV, 0u);
    AnimateOn();
    std2->SetDiffuse(Color(1.f, 0.f, 0.f), 1600);
    AnimateOff();
    Interval valid = FOREVER;
    // The getters without a time argument answer with the values of the last Update, so it has to
    // run before the colour is read. The key at 1600 makes the result valid for 800 only.
    std2->Update(800, valid);
    EXPECT_EQ(valid, Interval(800, 800));
    EXPECT_NEAR(std2->GetDiffuse().g, 0.294f, 1e-6f); // halfway from 0.588 to 0
    // Multi/sub-object: slots grow, ids pick slots.
    auto* multi = make<host::MultiMaterial>(MATERIAL_CLASS_ID, MULTI_CLASS_ID);
    EXPECT_TRUE(multi->IsMultiMtl());
    // Setting slot 2 of an empty material makes room for slots 0 to 2 and leaves the first two
    // empty.
    multi->SetSubMtl(2, std2);
    EXPECT_EQ(multi->NumSubMtls(), 3);
    EXPECT_EQ(multi->GetSubMtl(0), nullptr);
    EXPECT_EQ(multi->subMtlForID(2), std2); // ids 1, 2, 3 -> slots 0, 1, 2
    // Ids beyond the last slot start again from the front: 5 modulo 3 is 2.
    EXPECT_EQ(multi->subMtlForID(5), std2); // wraps
    // Blend of two.
    auto* blend = make<host::BlendMaterial>(MATERIAL_CLASS_ID, BLEND_CLASS_ID);
    auto* black = make<host::StandardMaterial>(MATERIAL_CLASS_ID, DMTL_CLASS_ID);
    black->SetDiffuse(Color(0.f, 0.f, 0.f), 0);
    blend->SetSubMtl(0, black);
    blend->SetSubMtl(1, std2);
    ASSERT_TRUE(host::setProperty(blend, L"mixAmount", FPValue(50.f)));
    // Halfway between black and the second material's 0.294. That value still comes from the
    // Update at 800; at time 0 its green would be 0.588.
    EXPECT_NEAR(blend->GetDiffuse().g, 0.147f, 1e-6f);
    EXPECT_EQ(blend->GetSubMtlSlotName(1), L"Material 2");
    EXPECT_NE(blend->GetParamBlock(0)->IDtoIndex(10), -1); // maskEnabled
    // Clone keeps shared sub-objects shared and copies the name.
    std2->SetName(L"Red");
    auto* copy = dynamic_cast<host::MultiMaterial*>(CloneRefHierarchy(multi));
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->GetSubMtl(2), nullptr);
    // The hierarchy below the material is copied too, so changing the clone's sub-material does
    // not touch the original.
    EXPECT_NE(copy->GetSubMtl(2), std2);
    EXPECT_EQ(copy->GetSubMtl(2)->GetName(), L"Red");
    copy->DeleteMe();
    // The standard material is held by both multi and blend, so only its holders are deleted here.
    multi->DeleteMe();
    blend->DeleteMe();
}

// Writes a 2 x 2 image: top row red, green; bottom row blue, white (display values 0 or 255).
void writePng(const std::string& path) {
    png_image img {};
    img.version = PNG_IMAGE_VERSION;
    img.width = 2;
    img.height = 2;
    img.format = PNG_FORMAT_RGB;
    const unsigned char px[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    // Rows go in from top to bottom without padding. The assertion leaves only this helper; the
    // calling test goes on and would notice the lack of a file when loading it.
    ASSERT_TRUE(png_image_write_to_file(&img, path.c_str(), 0, px, 0, nullptr));
}

void writeJpeg(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    jpeg_compress_struct c {};
    jpeg_error_mgr err {};
    // The standard handler ends the process on an error, so the calls below need no checks of
    // their own.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = 16; // JPEG blocks are 8 x 8: 8 x 8 quadrants keep their colours
    c.image_height = 16;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 100, TRUE);
    jpeg_start_compress(&c, TRUE);
    unsigned char row[16 * 3];
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            // Numbers the quadrants row by row: x 10, y 3 gives 0 + 1 = 1, the green one at the
            // top right.
            const int q = (y < 8 ? 0 : 2) + (x < 8 ? 0 : 1);
            const unsigned char rgb[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
            std::memcpy(row + x * 3, rgb[q], 3);
        }
        JSAMPROW r = row;
        jpeg_write_scanlines(&c, &r, 1);
    }
    // Finishing writes the remaining data to the stream, so the file may be closed only after it.
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(f);
}

void writeExr(const std::string& path) {
    // The pixels go from top to bottom. The 4 lies above the display range and the last alpha is
    // 0.5, which shows whether a reader clamps colours or drops alpha.
    Imf::Rgba px[4] = {{4.f, 0.f, 0.f, 1.f}, {0.f, 0.5f, 0.f, 1.f}, {0.f, 0.f, 0.25f, 1.f}, {1.f, 1.f, 1.f, 0.5f}};
    Imf::RgbaOutputFile out(path.c_str(), 2, 2, Imf::WRITE_RGBA);
    // The strides are counted in pixels: one to the next column, two to the next row.
    out.setFrameBuffer(px, 1, 2);
    out.writePixels(2);
}

TEST(NativeClasses, BitmapTextureReadsPngJpegAndExr) {
    char tmpl[] = "/tmp/maxhost-bitmap-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    writePng(dir + "/a.png");
    writeJpeg(dir + "/a.jpg");
    writeExr(dir + "/a.exr");
    // The extension picks a reader, but the content is plain text, so the failure has to come from
    // the decoder.
    for (const char* name : {"/broken.png", "/broken.exr"}) {
        FILE* f = std::fopen((dir + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("not an image", f);
        std::fclose(f);
    }
    auto* bm = make<host::BitmapTexture>(TEXMAP_CLASS_ID, BMTEX_CLASS_ID);
    ASSERT_NE(bm->GetTheUVGen(), nullptr);
    struct Case {
        const char* file;
        AColor topLeft, bottomRight;
        // JPEG is lossy and gets a wide tolerance; the other two formats must come back nearly
        // exact.
        float tol;
    };
    // Display values are linearised with the file gamma (2.2), linear EXR values are kept.
    for (const Case& c : {Case {"a.png", AColor(1.f, 0.f, 0.f, 1.f), AColor(1.f, 1.f, 1.f, 1.f), 1e-6f},
                          Case {"a.jpg", AColor(1.f, 0.f, 0.f, 1.f), AColor(1.f, 1.f, 1.f, 1.f), 0.03f},
                          Case {"a.exr", AColor(4.f, 0.f, 0.f, 1.f), AColor(1.f, 1.f, 1.f, 0.5f), 1e-6f}}) {
        const std::wstring file = std::wstring(dir.begin(), dir.end()) + L"/" + std::wstring(c.file, c.file + std::strlen(c.file));
        bm->pblock->SetValue(host::kFileName, 0, file.c_str());
        ASSERT_TRUE(host::setProperty(bm, L"filtering", FPValue(2))); // nearest texel
        // The file name alone loads nothing in this test; the call has to follow the change and
        // returns 1 on success.
        ASSERT_EQ(bm->LoadMapFiles(0), 1) << c.file << ": " << narrow(bm->loadError());
        const AColor tl = bm->colorAt(at(0.1f, 0.9f), nullptr); // v up: the top row
        const AColor br = bm->colorAt(at(0.9f, 0.1f), nullptr);
        // Walks r, g, b and a as four consecutive floats starting at r.
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR((&tl.r)[k], (&c.topLeft.r)[k], c.tol) << c.file << " top left " << k;
            EXPECT_NEAR((&br.r)[k], (&c.bottomRight.r)[k], c.tol) << c.file << " bottom right " << k;
        }
    }
    // Filtered: the centre averages the four texels of the EXR.
    ASSERT_TRUE(host::setProperty(bm, L"filtering", FPValue(0)));
    // Red is 4, 0, 0 and 1 in the four texels, and the centre weighs them equally: 1.25.
    EXPECT_NEAR(bm->colorAt(at(0.5f, 0.5f), nullptr).r, (4.f + 0.f + 0.f + 1.f) / 4.f, 1e-5f);
    // Broken and missing files: a clear error, black, nothing kept of the last image.
    for (const char* bad : {"broken.exr", "broken.png", "missing.jpg", "a.tga"}) {
        const std::wstring file = std::wstring(dir.begin(), dir.end()) + L"/" + std::wstring(bad, bad + std::strlen(bad));
        bm->pblock->SetValue(host::kFileName, 0, file.c_str());
        EXPECT_EQ(bm->LoadMapFiles(0), 0) << bad;
        // The message has to name the full path, so a user can tell which of many textures failed.
        EXPECT_NE(bm->loadError().find(file), std::wstring::npos) << narrow(bm->loadError());
        EXPECT_EQ(bm->imageWidth(), 0);
        // The last good image was the EXR with red 4 at this corner, so 0 shows that it was
        // dropped.
        EXPECT_EQ(bm->colorAt(at(0.1f, 0.9f), nullptr).r, 0.f);
    }
    bm->DeleteMe();
}

TEST(NativeClasses, BitmapTextureRefusesFifosAndImpossibleSizesBeforeReading) {
    char tmpl[] = "/tmp/maxhost-bitmap-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    // A 1 KB PNG whose header declares 32768 x 8192 pixels.
    writePng(dir + "/small.png");
    std::string png;
    {
        std::ifstream in(dir + "/small.png", std::ios::binary);
        png.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Makes sure that the header chunk sits where the fixed offsets below expect it: type at byte
    // 12, width at 16, height at 20, checksum at 29.
    ASSERT_EQ(png.compare(12, 4, "IHDR"), 0);
    // PNG numbers are stored with the high byte first: 00 00 80 00 is 32768 and 00 00 20 00 is
    // 8192, together 2^28 pixels.
    const unsigned char size[8] = {0, 0, 0x80, 0, 0, 0, 0x20, 0};
    std::memcpy(&png[16], size, 8);
    // The checksum covers the 4 bytes of the type and 13 bytes of data. It has to match the
    // changed size, or the file could be refused as damaged before its size is looked at.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(&png[12]), 17);
    for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
    png.resize(std::max<size_t>(png.size(), 1024), '\0');
    std::ofstream(dir + "/huge.png", std::ios::binary) << png;
    // Opening a FIFO for reading normally waits until a writer appears, so a loader that just
    // opens the path would hang.
    ASSERT_EQ(::mkfifo((dir + "/fifo.png").c_str(), 0600), 0);

    struct Case {
        const char* file;
        const wchar_t* message;
    };
    for (const Case& c : {Case {"huge.png", L"PNG image size is out of range"}, Case {"fifo.png", L"not a regular file"}}) {
        const std::string path = dir + "/" + c.file;
        // The load runs on a thread of its own so that the test can notice when it does not
        // return. It uses the path by reference, which therefore has to outlive it; both ways
        // through the loop body wait for the result first.
        auto load = std::async(std::launch::async, [&] {
            std::vector<AColor> pixels;
            int w = 0, h = 0;
            std::wstring error;
            const bool ok = host::loadImageFile(std::wstring(path.begin(), path.end()), pixels, w, h, error);
            return std::make_pair(ok, error);
        });
        if (load.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ADD_FAILURE() << c.file << ": the load blocks";
            const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK); // lets a blocked reader go on
            load.wait();
            if (writer >= 0) ::close(writer);
            continue;
        }
        const auto [ok, error] = load.get();
        EXPECT_FALSE(ok) << c.file;
        EXPECT_NE(error.find(c.message), std::wstring::npos) << narrow(error);
    }
    std::filesystem::remove_all(dir);
}

TEST(NativeClasses, LightsAndDaylightAnswerTheLightInterfaces) {
    auto* spot = make<host::HostLight>(LIGHT_CLASS_ID, SPOT_LIGHT_CLASS_ID);
    EXPECT_EQ(spot->Type(), TSPOT_LIGHT);
    EXPECT_TRUE(spot->IsSpot());
    EXPECT_TRUE(spot->GetUseLight());
    Interval valid = FOREVER;
    // The defaults keep the hotspot inside the falloff, 43 against 45, leaving a soft edge between
    // them.
    EXPECT_FLOAT_EQ(spot->GetHotspot(0, valid), 43.f);
    EXPECT_FLOAT_EQ(spot->GetFallsize(0, valid), 45.f);
    Point3 rgb(0.5f, 0.25f, 1.f);
    spot->SetRGBColor(0, rgb);
    EXPECT_EQ(spot->GetRGBColor(0), rgb);
    EXPECT_FALSE(spot->GetShadow());
    EXPECT_EQ(spot->GetProjMap(), nullptr);
    spot->SetUseLight(FALSE);
    EXPECT_FALSE(spot->GetUseLight());
    spot->DeleteMe();
    auto* free = make<host::HostLight>(LIGHT_CLASS_ID, PHOTOMETRIC_FREE_LIGHT_CLASS_ID);
    EXPECT_TRUE(free->photometric());
    EXPECT_FLOAT_EQ(free->GetIntensity(0), 1500.f);
    free->SetIntensity(0, 100.f);
    EXPECT_FLOAT_EQ(free->GetIntensity(0), 100.f);
    // Guards against the intensity being written to the multiplier, which would scale the light
    // twice.
    EXPECT_FLOAT_EQ(free->pblock->GetFloat(host::kLightMultiplier), 1.f); // the multiplier is another parameter
    free->DeleteMe();
    auto* day = make<host::DaylightSystem>(HELPER_CLASS_ID, DAYLIGHT_CLASS_ID);
    auto* sun = make<host::HostLight>(LIGHT_CLASS_ID, DIR_LIGHT_CLASS_ID);
    // The cast selects the overload for references, so the parameter holds the light itself.
    day->pblock->SetValue(host::kSun, 0, static_cast<ReferenceTarget*>(sun));
    // The interface is asked for by id, as a plugin would do it, and the answer still needs a cast
    // to its type.
    auto* dl = dynamic_cast<IDaylightSystem2*>(static_cast<Animatable*>(day)->GetInterface(DAYLIGHT_SYSTEM_INTERFACE2));
    ASSERT_NE(dl, nullptr);
    EXPECT_EQ(dl->GetSun(), sun);
    EXPECT_EQ(dl->GetPosType(), 1);
    // An unknown id must give null, because callers use that to find out what an object supports.
    EXPECT_EQ(static_cast<Animatable*>(day)->GetInterface(Interface_ID(1, 2)), nullptr);
    day->DeleteMe();
}

// A point that answers only a view direction (world space) and a screen position.
class ViewContext : public hosttest::PlainShadeContext {
public:
    // The coordinates (0.9, 0.9) mark column 7, row 0 of the 8 x 4 test image, so a mapping that
    // read them by mistake would give itself away.
    ViewContext() {
        view = Point3(0.f, 1.f, 0.f);
        uvw = Point3(0.9f, 0.9f, 0.f); // texture coordinates that environment mappings must not read
    }
    // Both normals face the viewer, whatever direction a test puts into view.
    Point3 Normal() override { return -view; }
    Point3 GNormal() override { return -view; }
    // Ignored on purpose: the tests write the view member directly, and nothing may change it
    // during an evaluation.
    void SetView(Point3) override {}
    // The size of the sample is reported as zero, so there is no area to filter over.
    void ScreenUV(Point2& uv, Point2& duv) override {
        uv = screen;
        duv = Point2(0.f, 0.f);
    }

    Point2 screen {0.f, 0.f};
};

// An 8 x 4 panorama whose texel (column x, row y from the top) holds (x, y, 0).
void writeIndexExr(const std::string& path) {
    std::vector<Imf::Rgba> px;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x) {
            // The colour of a texel is its own address, which lets a test read back exactly which
            // texel a mapping chose.
            px.push_back(Imf::Rgba(static_cast<float>(x), static_cast<float>(y), 0.f, 1.f));
        }
    }
    Imf::RgbaOutputFile out(path.c_str(), 8, 4, Imf::WRITE_RGBA);
    out.setFrameBuffer(px.data(), 1, 8);
    out.writePixels(4);
}

TEST(NativeClasses, EnvironmentMappingsReadTheViewDirection) {
    char tmpl[] = "/tmp/maxhost-envmap-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    writeIndexExr(dir + "/pano.exr");
    auto* bm = make<host::BitmapTexture>(TEXMAP_CLASS_ID, BMTEX_CLASS_ID);
    const std::string file = dir + "/pano.exr";
    bm->pblock->SetValue(host::kFileName, 0, std::wstring(file.begin(), file.end()).c_str());
    // Nearest texel: any blending would mix neighbouring addresses into values that belong to no
    // texel.
    ASSERT_TRUE(host::setProperty(bm, L"filtering", FPValue(2)));
    ASSERT_EQ(bm->LoadMapFiles(0), 1);
    // The mapping settings live in a separate coordinates object that the texture references, so
    // they are set there and not on the texture.
    ReferenceTarget* coords = bm->pblock->GetReferenceTarget(host::kBmCoords);
    ASSERT_TRUE(host::setProperty(coords, L"mappingType", FPValue(1)));
    ViewContext sc;
    struct Case {
        const char* what;
        Point3 direction;
        int column, row;
    };
    // Spherical (lat-long): the centre column looks along +Y, the right quarter along +X, the
    // edges along -Y; the top row is straight up. Directions lie off texel borders.
    const Case spherical[] = {
        {"+Y, a little up", {0.1f, 1.f, 0.3f}, 4, 1},      {"+X, a little up", {1.f, -0.1f, 0.3f}, 6, 1},
        {"-X, a little down", {-1.f, 0.1f, -0.3f}, 2, 2},  {"-Y from the +X side", {0.1f, -1.f, -0.3f}, 7, 2},
        {"-Y from the -X side", {-0.1f, -1.f, 0.3f}, 0, 1}, {"straight up", {0.001f, 0.01f, 1.f}, 4, 0},
        {"straight down", {0.001f, 0.01f, -1.f}, 4, 3},     {"scaled direction", {0.2f, 2.f, 0.6f}, 4, 1},
    };
    // For +Y, a little up, the direction lies 5.7 degrees to the right of +Y: u = 0.5 + 5.7 / 360
    // = 0.516, times 8 columns is 4.1, column 4. It points 16.6 degrees above the horizon, 73.4
    // from the top: 73.4 / 180 * 4 = 1.6, row 1. The vertical cases keep a slight tilt, because
    // exactly straight up has no longitude. The scaled case is the first one doubled, so the
    // length must not matter.
    for (const Case& c : spherical) {
        sc.view = c.direction;
        const AColor a = bm->EvalColor(sc);
        EXPECT_EQ(a.r, static_cast<float>(c.column)) << c.what;
        EXPECT_EQ(a.g, static_cast<float>(c.row)) << c.what;
    }
    // Offsets apply after the mapping: a quarter turn of U moves +X to the centre column.
    ASSERT_TRUE(host::setProperty(coords, L"U_Offset", FPValue(0.25f)));
    sc.view = Point3(1.f, -0.1f, 0.3f);
    // Without the offset this direction falls at 6.1 columns; a quarter of 8 columns is 2, which
    // leaves 4.1.
    EXPECT_EQ(bm->EvalColor(sc).r, 4.f);
    ASSERT_TRUE(host::setProperty(coords, L"U_Offset", FPValue(0.f)));
    // Shrink-wrap: straight up is the image's centre; screen: the point's screen position.
    ASSERT_TRUE(host::setProperty(coords, L"mapping", FPValue(2)));
    sc.view = Point3(0.01f, 0.02f, 1.f);
    EXPECT_EQ(bm->EvalColor(sc).r, 4.f);
    // The centre of an 8 x 4 image is a corner where four texels meet. The slight tilt of the
    // direction moves the sample off it, into column 4 and row 1.
    EXPECT_EQ(bm->EvalColor(sc).g, 1.f);
    ASSERT_TRUE(host::setProperty(coords, L"mapping", FPValue(3)));
    // 0.1 of 8 columns is column 0, and 0.9 counted from the bottom is the top row.
    sc.screen = Point2(0.1f, 0.9f);
    EXPECT_EQ(bm->EvalColor(sc).r, 0.f);
    EXPECT_EQ(bm->EvalColor(sc).g, 0.f);
    // Texture mode reads the map channel.
    ASSERT_TRUE(host::setProperty(coords, L"mappingType", FPValue(0)));
    // Now the context's own texture coordinates count: 0.9 * 8 = 7.2, column 7.
    EXPECT_EQ(bm->EvalColor(sc).r, 7.f);
    // A mapping number outside the known ones is refused by the property itself, so it never
    // reaches an evaluation.
    EXPECT_FALSE(host::setProperty(coords, L"mapping", FPValue(4)));
    bm->DeleteMe();
}

} // namespace
