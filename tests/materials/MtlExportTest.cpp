// The material lines of the scene export, compared byte for byte with what lands on disk.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <sstream>
#include <string>

#include "NativeTestSupport.h"
#include "io/FileWriter.h"
#include "scene/materials/LayeredMtl.h"
#include "scene/materials/maps/ThinGlassMap.h"

namespace Nuvela::Testing {
namespace {

// The exporter's name table as a plain map.
class NameTable : public MtlNameTable {
public:
    std::map<const Resource*, String> names;
    String exportName(const Resource* r) const override {
        auto it = names.find(r);
        return it == names.end() ? String("?") : it->second;
    }
};

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bytes the material writes, each line ending in CR LF.
std::string exported(const Abstract::Material& m, const MtlNameTable& names) {
    // One file per process and test: test cases may run in parallel processes.
    const std::string path = ::testing::TempDir() + "nuvela_mtl_" + std::to_string(::getpid()) + "_" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".mtl";
    {
        FileWriter out{String(path)};
        m.writeMtl(nullptr, out, names);
    }
    std::string bytes = readBytes(path);
    std::remove(path.c_str());
    return bytes;
}

std::string exported(const NativeMtlData& record, const MtlNameTable& names = NameTable()) {
    MaterialPtr m(record.createMaterial());
    // A thin-glass map is a sub-resource, deleted with the scene; here there is none.
    std::unique_ptr<Abstract::Map> thinGlass(dynamic_cast<ThinGlassMap*>(native(m)->opacity.map));
    return exported(*native(m), names);
}

ColorOrMap grey(float v, Abstract::Map* map = nullptr) { return ColorOrMap(Rgb(v, v, v), map); }

TEST(MtlExportTest, WritesOnlyWhatDiffersFromTheDefaultRecord) {
    struct Case {
        const char* name;
        std::function<void(NativeMtlData&)> set;
        const char* want;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"default", [](NativeMtlData&) {}, "Kd 0 0 0\r\n\r\n"},
        {"diffuse colour", [](NativeMtlData& d) { d.diffuse = ColorOrMap(Rgb(0.25f, 0.5f, 1.0f)); },
         "Kd 0.25 0.5 1\r\n\r\n"},
        {"glossiness 0.5", [](NativeMtlData& d) { d.reflectGlossiness = grey(0.5f); },
         "Kd 0 0 0\r\nNs 424.875\r\n\r\n"},
        {"glossiness 0", [](NativeMtlData& d) { d.reflectGlossiness = grey(0.0f); }, "Kd 0 0 0\r\nNs 1\r\n\r\n"},
        {"glossiness above 1", [](NativeMtlData& d) { d.reflectGlossiness = grey(1.5f); },
         "Kd 0 0 0\r\nNs 1e+07\r\n\r\n"},
        {"ior 0.5", [](NativeMtlData& d) { d.ior = grey(0.5f); }, "Kd 0 0 0\r\nNi 1.5\r\n\r\n"},
        {"fresnel ior 0.5", [](NativeMtlData& d) { d.fresnelIor = grey(0.5f); },
         "Kd 0 0 0\r\n#NUVELA reflectFresnel 1.5\r\n\r\n"},
        {"two-sided glass 2", [](NativeMtlData& d) { d.twosidedGlass = 2; },
         "Kd 0 0 0\r\n#NUVELA twosidedGlass 2\r\n\r\n"},
        {"thin glass writes the record's opacity",
         [](NativeMtlData& d) {
             d.twosidedGlass = 1;
             d.refract = grey(1.0f);
             d.opacity = grey(0.5f);
         },
         "Kd 0 0 0\r\n#NUVELA refract 1 1 1\r\n#NUVELA twosidedGlass 1\r\n#NUVELA opacity 0.5 0.5 0.5\r\n\r\n"},
        {"shadow catcher clamps the diffuse colour", [](NativeMtlData& d) { d.shadowCatcher = true; },
         "Kd 0.001 0.001 0.001\r\n\r\n"},
        {"not-a-number scalar is not written", [nan](NativeMtlData& d) { d.anisotropy = grey(nan); },
         "Kd 0 0 0\r\n\r\n"},
        {"colour values in key order",
         [](NativeMtlData& d) {
             d.reflect = grey(0.5f);
             d.emission.emission = grey(2.0f);
             d.anisotropy = grey(0.75f);
             d.anisoRotation = grey(0.25f);
             d.attenuationColor = Rgb(0.1f, 0.2f, 0.3f);
             d.attenuationDist = 4.0f;
             d.refractGlossiness = grey(0.8f);
             d.translucency = grey(0.125f);
             d.roundedCornersRadius = 0.05f;
             d.emission.emissionExponent = 0.5f;
         },
         "Kd 0 0 0\r\nKs 0.5 0.5 0.5\r\nKe 2 2 2\r\n#NUVELA anisotropy 0.75\r\n#NUVELA anisoRotation 0.25\r\n"
         "#NUVELA attenuationColor 0.1 0.2 0.3\r\n#NUVELA attenuationDist 4\r\n"
         "#NUVELA refractGlossiness 0.8\r\n#NUVELA translucency 0.125 0.125 0.125\r\n"
         "#NUVELA roundedCorners 0.05\r\n#NUVELA emissionExponent 0.5\r\n\r\n"},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        NativeMtlData d;
        tc.set(d);
        EXPECT_EQ(exported(d), tc.want);
    }
}

TEST(MtlExportTest, NotANumberColourIsWritten) {
    NativeMtlData d;
    d.attenuationColor = Rgb(std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f);
    const std::string out = exported(d);
    EXPECT_NE(out.find("\r\n#NUVELA attenuationColor "), std::string::npos) << out;
}

TEST(MtlExportTest, MapLinesNameEveryMapInKeyOrder) {
    CountedMap kd, ks, aniso, rot, ns, ke, trans, refr;
    NameTable names;
    const std::pair<CountedMap*, const char*> named[] = {{&kd, "tex_kd"},     {&ks, "tex_ks"},  {&aniso, "tex_an"},
                                                         {&rot, "tex_rot"},   {&ns, "tex_ns"},  {&ke, "tex_ke"},
                                                         {&trans, "tex_tr"},  {&refr, "tex_rf"}};
    for (auto [map, name] : named) names.names[map] = String(name);

    NativeMtlData d;
    d.diffuse = grey(0.0f, &kd);
    d.reflect = grey(0.0f, &ks);
    d.anisotropy = grey(0.5f, &aniso); // the default value with a map: only the map line
    d.anisoRotation = grey(0.0f, &rot);
    d.reflectGlossiness = grey(1.0f, &ns);
    d.emission.emission = grey(0.0f, &ke);
    d.translucency = grey(0.0f, &trans);
    d.refract = grey(0.0f, &refr);
    EXPECT_EQ(exported(d, names),
              "Kd 0 0 0\r\nmap_Kd tex_kd\r\nmap_Ks tex_ks\r\nmap_anisotropy tex_an\r\nmap_anisoRotation tex_rot\r\n"
              "map_Ns tex_ns\r\nmap_Ke tex_ke\r\n#NUVELA map_translucency tex_tr\r\n#NUVELA map_refract tex_rf\r\n"
              "\r\n");
}

TEST(MtlExportTest, PortalMaterialWritesOpacityAndPortalLines) {
    EnviroPortalMtlData portal;
    MaterialPtr m(portal.createMaterial());
    EXPECT_EQ(exported(*native(m), NameTable()), "Kd 0 0 0\r\n#NUVELA opacity 0 0 0\r\n#NUVELA portal\r\n\r\n");
}

TEST(MtlExportTest, LayeredMaterialWritesNothing) {
    NativeMtlData baseRecord;
    MaterialPtr base(baseRecord.createMaterial());
    LayeredMtlData record;
    record.base = base.get();
    record.layerCount = 1;
    record.layers[0].material = base.get();
    record.layers[0].amount = grey(0.5f);
    MaterialPtr layered(record.createMaterial());
    EXPECT_EQ(exported(*dynamic_cast<Abstract::Material*>(layered.get()), NameTable()), "");
}

} // namespace
} // namespace Nuvela::Testing
