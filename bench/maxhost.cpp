// Host layer: parameter reads at a time (constant and keyed values), as the renderer plug-in
// does per node while translating a scene, and reference notification over 10,000 dependents.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "maxhost/HostTestSupport.h"

using namespace hosttest;

namespace {

BlockOwner* makeOwner() { return static_cast<BlockOwner*>(ownerDesc().Create(FALSE)); }

// Keyed reads: read(t, valid) returns a float; t steps 37 ticks at a time through [0, span),
// landing between keys and on them.
template <class Read> void readKeyed(benchmark::State& state, TimeValue span, Read read) {
    TimeValue t = 0;
    float sum = 0;
    for (auto _ : state) {
        Interval valid = FOREVER;
        sum += read(t, valid);
        t += 37;
        if (t >= span) t -= span;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}

void BM_ParamReadConstantFloat(benchmark::State& state) {
    BlockOwner* owner = makeOwner();
    IParamBlock2* pb = owner->pblock;
    TimeValue t = 0;
    float sum = 0;
    for (auto _ : state) {
        Interval valid = FOREVER;
        float v;
        pb->GetValue(kWorld, t, v, valid);
        sum += v;
        t += 7;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
    owner->DeleteMe();
}
BENCHMARK(BM_ParamReadConstantFloat);

void BM_ParamReadConstantColor(benchmark::State& state) {
    BlockOwner* owner = makeOwner();
    IParamBlock2* pb = owner->pblock;
    float sum = 0;
    for (auto _ : state) {
        Interval valid = FOREVER;
        Color c;
        pb->GetValue(kColor, 0, c, valid);
        sum += c.r;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
    owner->DeleteMe();
}
BENCHMARK(BM_ParamReadConstantColor);

// Keys: state.range(0) keys one frame apart; reads walk through the animation.
void BM_ParamReadKeyedFloat(benchmark::State& state) {
    BlockOwner* owner = makeOwner();
    IParamBlock2* pb = owner->pblock;
    const int keys = static_cast<int>(state.range(0));
    AnimateOn();
    for (int k = 0; k < keys; ++k) {
        pb->SetValue(kWorld, k * 160, static_cast<float>(k % 7));
    }
    AnimateOff();
    readKeyed(state, keys * 160, [pb](TimeValue t, Interval& valid) {
        float v;
        pb->GetValue(kWorld, t, v, valid);
        return v;
    });
    owner->DeleteMe();
}
BENCHMARK(BM_ParamReadKeyedFloat)->Arg(2)->Arg(100);

void BM_ParamReadKeyedColor(benchmark::State& state) {
    BlockOwner* owner = makeOwner();
    IParamBlock2* pb = owner->pblock;
    AnimateOn();
    pb->SetValue(kColor, 1600, Color(1.f, 0.f, 0.f));
    AnimateOff();
    TimeValue t = 0;
    float sum = 0;
    for (auto _ : state) {
        Interval valid = FOREVER;
        Color c;
        pb->GetValue(kColor, t, c, valid);
        sum += c.r;
        t = (t + 13) % 1600;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
    owner->DeleteMe();
}
BENCHMARK(BM_ParamReadKeyedColor);

// A node's keyed local transform and visibility read at a time (the world transform is kept per
// time, so the local one shows the keys' cost), over 2 or 100 keys.
void BM_NodeReadKeyed(benchmark::State& state) {
    INode* node = host::createNode(nullptr, L"Keyed");
    const int keys = static_cast<int>(state.range(0));
    AnimateOn();
    for (int k = 0; k < keys; ++k) {
        Matrix3 tm = RotateZMatrix(0.1f * static_cast<float>(k % 5));
        tm.SetTrans(Point3(static_cast<float>(k % 7), 0.f, 1.f));
        node->SetNodeTM(k * 160, tm);
        node->SetVisibility(k * 160, static_cast<float>(k % 3) / 2.f);
    }
    AnimateOff();
    readKeyed(state, keys * 160, [node](TimeValue t, Interval& valid) {
        return node->GetLocalTM(t).GetTrans().x + node->GetVisibility(t, &valid);
    });
    host::clearScene();
}
BENCHMARK(BM_NodeReadKeyed)->Arg(2)->Arg(100);

// One target with 10,000 dependents: the cost of one REFMSG_CHANGE reaching all of them.
void BM_NotifyDependents(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto* target = new Thing(0);
    std::vector<Thing*> makers;
    makers.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        makers.push_back(new Thing(1));
        makers.back()->ReplaceReference(0, target);
    }
    for (auto _ : state) {
        target->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
        state.PauseTiming();
        for (Thing* m : makers) {
            m->received.clear();
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["dependents"] = n;
    for (Thing* m : makers) {
        m->DeleteMe();
    }
}
BENCHMARK(BM_NotifyDependents)->Arg(10000)->Unit(benchmark::kMicrosecond);

// A parameter change: validator-free set, its REFMSG_CHANGE to the owner.
void BM_ParamSetConstantFloat(benchmark::State& state) {
    BlockOwner* owner = makeOwner();
    IParamBlock2* pb = owner->pblock;
    float v = 0;
    for (auto _ : state) {
        pb->SetValue(kWorld, 0, v);
        v += 1.0f;
    }
    state.SetItemsProcessed(state.iterations());
    owner->DeleteMe();
}
BENCHMARK(BM_ParamSetConstantFloat);

// A grid of n x n quads (2 n^2 triangles) in smoothing group 1, gently curved.
void buildGrid(Mesh& m, int n) {
    m.setNumVerts((n + 1) * (n + 1));
    for (int j = 0; j <= n; ++j) {
        for (int i = 0; i <= n; ++i) {
            const float x = static_cast<float>(i) / n, y = static_cast<float>(j) / n;
            m.setVert(j * (n + 1) + i, x, y, 0.1f * (x * x + y * y));
        }
    }
    m.setNumFaces(2 * n * n);
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            const DWORD a = static_cast<DWORD>(j * (n + 1) + i), b = a + 1, c = a + static_cast<DWORD>(n) + 1, d = c + 1;
            Face& f0 = m.faces[2 * (j * n + i)];
            Face& f1 = m.faces[2 * (j * n + i) + 1];
            f0.setVerts(a, b, d);
            f1.setVerts(d, c, a);
            f0.setSmGroup(1);
            f1.setSmGroup(1);
        }
    }
}

// Normals from smoothing groups over 1M triangles, as the renderer asks for every mesh.
void BM_CheckNormals1M(benchmark::State& state) {
    Mesh m;
    buildGrid(m, 708); // 1,002,528 triangles
    m.SpecifyNormals();
    for (auto _ : state) {
        m.GetSpecifiedNormals()->CheckNormals();
        benchmark::DoNotOptimize(m.GetSpecifiedNormals()->GetNumNormals());
    }
    state.SetItemsProcessed(state.iterations() * m.getNumFaces());
    state.counters["triangles"] = m.getNumFaces();
}
BENCHMARK(BM_CheckNormals1M)->Unit(benchmark::kMillisecond);

// GetRenderMesh of a triangle object (no copy) and of a generic object converting to one.
void BM_GetRenderMesh1M(benchmark::State& state) {
    auto* tri = CreateNewTriObject();
    buildGrid(tri->GetMesh(), 708);
    struct NullView : View {
        Point2 ViewToScreen(Point3 p) override { return Point2(p.x, p.y); }
    } view;
    for (auto _ : state) {
        BOOL needDelete = FALSE;
        Mesh* mesh = tri->GetRenderMesh(0, nullptr, view, needDelete);
        benchmark::DoNotOptimize(mesh);
        if (needDelete) {
            mesh->DeleteThis();
        }
    }
    state.SetItemsProcessed(state.iterations());
    tri->DeleteThis();
}
BENCHMARK(BM_GetRenderMesh1M);

// A scene of 100,000 nodes (each a target object with a key) saved to bytes and loaded back.
void BM_SceneSaveLoad100kNodes(benchmark::State& state) {
    host::registerNativeClasses();
    host::clearScene();
    for (int i = 0; i < 100000; ++i) {
        INode* n = host::createNode(static_cast<Object*>(CreateInstance(GEOMOBJECT_CLASS_ID, targetClassID)), L"Node");
        n->SetNodeTM(0, TransMatrix(Point3(static_cast<float>(i), 0.f, 0.f)));
    }
    std::vector<uint8_t> bytes;
    std::wstring error;
    for (auto _ : state) {
        host::saveSceneBytes(bytes, error);
        host::clearScene();
        host::loadSceneBytes(bytes, error);
    }
    state.counters["bytes"] = static_cast<double>(bytes.size());
    state.SetItemsProcessed(state.iterations() * 100000);
    host::clearScene();
}
BENCHMARK(BM_SceneSaveLoad100kNodes)->Unit(benchmark::kMillisecond);

// A 1M-triangle editable mesh saved to bytes and loaded back.
void BM_SceneSaveLoadMesh1M(benchmark::State& state) {
    host::registerNativeClasses();
    host::clearScene();
    auto* tri = CreateNewTriObject();
    buildGrid(tri->GetMesh(), 708);
    host::createNode(tri, L"Grid");
    std::vector<uint8_t> bytes;
    std::wstring error;
    for (auto _ : state) {
        host::saveSceneBytes(bytes, error);
        host::clearScene();
        host::loadSceneBytes(bytes, error);
    }
    state.counters["bytes"] = static_cast<double>(bytes.size());
    host::clearScene();
}
BENCHMARK(BM_SceneSaveLoadMesh1M)->Unit(benchmark::kMillisecond);

// Rows of float pixels written into a render bitmap, as renderers copy their frame buffer.
void BM_BitmapPutPixelsRow(benchmark::State& state) {
    const int width = 1920;
    BitmapInfo bi;
    bi.SetWidth(width);
    bi.SetHeight(64);
    bi.SetType(static_cast<int>(state.range(0)));
    std::unique_ptr<Bitmap, void (*)(Bitmap*)> bm(TheManager->Create(&bi), [](Bitmap* b) { b->DeleteThis(); });
    std::vector<BMM_Color_fl> row(static_cast<size_t>(width), BMM_Color_fl(0.25f, 0.5f, 0.75f, 1.f));
    int y = 0;
    for (auto _ : state) {
        bm->PutPixels(0, y, width, row.data());
        y = (y + 1) & 63;
    }
    state.SetItemsProcessed(state.iterations() * width);
}
BENCHMARK(BM_BitmapPutPixelsRow)->Arg(BMM_FLOAT_RGBA_32)->Arg(BMM_TRUE_32);

// One 640 x 480 frame written as the command-line renderer writes it (PNG or EXR).
void BM_BitmapWriteFrame(benchmark::State& state) {
    BitmapInfo bi;
    bi.SetWidth(640);
    bi.SetHeight(480);
    bi.SetType(BMM_FLOAT_RGBA_32);
    bi.SetFlags(MAP_HAS_ALPHA);
    std::unique_ptr<Bitmap, void (*)(Bitmap*)> bm(TheManager->Create(&bi), [](Bitmap* b) { b->DeleteThis(); });
    std::vector<BMM_Color_fl> row(640);
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            row[static_cast<size_t>(x)] = BMM_Color_fl(x / 640.f, y / 480.f, 0.5f, 1.f);
        }
        bm->PutPixels(0, y, 640, row.data());
    }
    const std::string name = (std::filesystem::temp_directory_path() / "nuvela_bench_frame").string() + (state.range(0) ? ".exr" : ".png");
    BitmapInfo out(std::wstring(name.begin(), name.end()).c_str());
    out.SetGamma(2.2f);
    bm->OpenOutput(&out);
    for (auto _ : state) {
        bm->Write(&out);
    }
    bm->Close(&out);
    std::remove(name.c_str());
    state.SetItemsProcessed(state.iterations() * 640 * 480);
}
BENCHMARK(BM_BitmapWriteFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// GetRenderMesh of a sphere primitive of about 1M triangles: the mesh is built at the time
// asked, as the renderer asks for every primitive it translates.
void BM_SphereRenderMesh1M(benchmark::State& state) {
    host::registerNativeClasses();
    auto* sphere = static_cast<host::SphereObject*>(CreateInstance(GEOMOBJECT_CLASS_ID, SPHERE_CLASS_ID));
    sphere->pblock->SetValue(host::kSphereSegs, 0, 1000);
    struct NullView : View {
        Point2 ViewToScreen(Point3 p) override { return Point2(p.x, p.y); }
    } view;
    int faces = 0;
    for (auto _ : state) {
        BOOL needDelete = FALSE;
        Mesh* mesh = sphere->GetRenderMesh(0, nullptr, view, needDelete);
        faces = mesh->getNumFaces();
        if (needDelete) {
            mesh->DeleteThis();
        }
    }
    state.counters["triangles"] = faces;
    sphere->DeleteMe();
}
BENCHMARK(BM_SphereRenderMesh1M)->Unit(benchmark::kMillisecond);

// A JSON scene of 100,000 keyed box nodes sharing one material, loaded below the root.
void BM_JsonSceneLoad100kNodes(benchmark::State& state) {
    host::registerNativeClasses();
    std::string text = "{\"materials\": {\"M\": {\"class\": \"Standardmaterial\"}}, \"nodes\": [";
    for (int i = 0; i < 100000; ++i) {
        text += (i ? ",\n" : "") + std::string("{\"name\": \"n") + std::to_string(i) +
                "\", \"object\": {\"class\": \"Box\", \"params\": {\"length\": 2}}, \"material\": \"M\", "
                "\"keys\": [{\"frame\": 0, \"transform\": {\"position\": [" + std::to_string(i) + ", 0, 0]}}, "
                "{\"frame\": 10, \"transform\": {\"position\": [" + std::to_string(i) + ", 5, 0]}}]}";
    }
    text += "]}";
    std::wstring error;
    for (auto _ : state) {
        host::clearScene();
        if (!host::loadJsonSceneText(text.data(), text.size(), L"bench.json", L"", error)) {
            state.SkipWithError("load failed");
        }
    }
    state.counters["bytes"] = static_cast<double>(text.size());
    state.SetItemsProcessed(state.iterations() * 100000);
    host::clearScene();
}
BENCHMARK(BM_JsonSceneLoad100kNodes)->Unit(benchmark::kMillisecond);

// OBJ import of a grid of about 1M triangles (quads split in two).
void BM_ObjImport1M(benchmark::State& state) {
    const int n = 708;
    std::string text;
    for (int j = 0; j <= n; ++j) {
        for (int i = 0; i <= n; ++i) {
            text += "v " + std::to_string(i) + " " + std::to_string(j) + " 0\n";
        }
    }
    text += "s 1\n";
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            const int a = j * (n + 1) + i + 1;
            text += "f " + std::to_string(a) + " " + std::to_string(a + 1) + " " + std::to_string(a + n + 2) + " " + std::to_string(a + n + 1) + "\n";
        }
    }
    Mesh mesh;
    std::wstring error;
    for (auto _ : state) {
        host::parseObj(text.data(), text.size(), mesh, error);
    }
    state.counters["triangles"] = mesh.getNumFaces();
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ObjImport1M)->Unit(benchmark::kMillisecond);

// A host checker map with a nested map, evaluated at a texture point.
void BM_CheckerColorAt(benchmark::State& state) {
    host::registerNativeClasses();
    auto* checker = static_cast<host::CheckerMap*>(CreateInstance(TEXMAP_CLASS_ID, CHECKER_CLASS_ID));
    checker->SetSubTexmap(1, static_cast<Texmap*>(CreateInstance(TEXMAP_CLASS_ID, CHECKER_CLASS_ID)));
    host::MapPoint mp;
    float sum = 0;
    for (auto _ : state) {
        mp.uvw.x += 0.013f;
        mp.uvw.y += 0.007f;
        sum += checker->colorAt(mp, nullptr).r;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
    checker->DeleteMe();
}
BENCHMARK(BM_CheckerColorAt);

} // namespace
