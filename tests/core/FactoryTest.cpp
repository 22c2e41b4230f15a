/*
 * Checks which concrete class a render session creates for each value of an integer setting, and
 * which stop exception it throws for a value it does not accept. The table tests pair a setting
 * value with a type predicate or an exception text; one shared loop writes the value, calls a
 * create method and judges the result. The fixture builds fresh settings and a fresh session for
 * each test, so values left behind by a table cannot reach the next test. The other tests cover
 * rules that combine settings, such as who takes the later bounces, or that depend on the scene's
 * environment or on a value's stored type.
 */
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>

#include <gtest/gtest.h>

#include "CoreDoubles.h"
#include "components/directLighting/ChoiceSolver.h"
#include "components/gi/NoGiSolver.h"
#include "components/gi/hdCache/HdCacheGiSolver.h"
#include "components/gi/photonMap/PhotonMapGiSolver.h"
#include "components/gi/irradianceCache/IcGiSolver.h"
#include "components/gi/vpl/VplGiSolver.h"
#include "components/renderers/BucketRenderer.h"
#include "components/renderers/LightTracerRenderer.h"
#include "components/renderers/PathtracingRenderer.h"
#include "components/renderers/PpmRenderer.h"
#include "components/renderers/ProgressiveRenderer.h"
#include "components/renderers/VcmRenderer.h"
#include "components/renderers/VplRenderer.h"
#include "core/RenderSession.h"
#include "settings/SettingIds.h"
#include "threads/Scheduler.h"
#include "sampling/Deterministic5dSampler.h"
#include "sampling/PerPixelRandomSampler.h"
#include "sampling/ScalableDeterministic5dSampler.h"
#include "sampling/ScalableDeterministicOptimalSampler.h"
#include "sampling/ScalableDeterministicPathtracingSampler.h"
#include "sampling/SharedRandomSampler.h"
#include "scene/Scene.h"
#include "scene/accel/Bvh.h"
#include "scene/accel/NaiveAccStructure.h"
#include "scene/lights/EnviroLights.h"
#include "support/SceneDoubles.h"
#include "settings/SecondaryBounces.h"

namespace Nuvela::Testing {
namespace {

// A session over an empty scene, created as setupRender would (no frame buffer, no logger).
class FactoryTest : public RegistryTest {
protected:
    // The settings must exist and hold their basic values before the session is built, because the
    // session receives them as a raw pointer. Tests change further settings afterwards and rely on
    // the create methods reading them at call time.
    void SetUp() override {
        RegistryTest::SetUp();
        settings = std::make_unique<LooseSettings>();
        settings->put(SettingId::IMAGE_WIDTH, 16);
        settings->put(SettingId::IMAGE_HEIGHT, 12);
        settings->put(SettingId::LOW_THREAD_PRIORITY, false);
        session = std::make_unique<RenderSession>(&scene, settings.get(), nullptr, nullptr, RenderPaths{}, &stats,
                                                  &scheduler);
    }
    // Undoes SetUp in reverse: the session goes while the settings it points to still exist.
    // Resetting an already empty session does nothing, so a test may release it early.
    void TearDown() override {
        session.reset();
        settings.reset();
        RegistryTest::TearDown();
    }

    // The scene, the statistics and the scheduler are handed to the session by address. They are
    // declared before it, so they are also destroyed after it.
    Scene scene;
    Stats stats{2};
    Scheduler scheduler{2};
    std::unique_ptr<LooseSettings> settings;
    std::unique_ptr<RenderSession> session;
};

// One row of a creation table: the setting values, then the class created (by a check) or the
// exception expected.
template <class Base>
struct Row {
    int value;
    std::function<bool(const Base*)> isExpected; // null: nothing or an exception
    // The row borrows this text, so the string behind it must live as long as the table.
    const char* message;                         // non-null: the exception's text (code 123)
};

template <class T>
struct Is {
    template <class Base>
    operator std::function<bool(const Base*)>() const { // NOLINT(google-explicit-constructor)
        // The cast also accepts classes derived from T, so this is an "is a" check and not an
        // exact type match. A null pointer gives false, so a row that expects a class fails when
        // nothing was created.
        return [](const Base* p) { return dynamic_cast<const T*>(p) != nullptr; };
    }
};
// Lets a row spell out T alone; Base is deduced later, when the result is converted to the row's
// function type.
template <class T>
Is<T> is() {
    return {};
}

// Runs each row as set, create, judge. The create callable has to return a smart pointer: the
// result is read through get() and freed at the end of the row, before the next value is set. The
// trace names the setting and its value, since all rows share the same assertions.
template <class Base, class Create>
void checkTable(const char* name, const std::vector<Row<Base>>& rows, const std::function<void(int)>& setValue,
                Create create) {
    for (const Row<Base>& row : rows) {
        SCOPED_TRACE(std::string(name) + " = " + std::to_string(row.value));
        setValue(row.value);
        // A message takes precedence over the predicate. The row ends here because a call that
        // throws leaves no object to judge.
        if (row.message) {
            expectException([&] { create(); }, Exception::CODE_STOP, row.message);
            continue;
        }
        auto made = create();
        // An empty predicate is a demand of its own: the create call must return null without
        // throwing, as for value 1 of the GI solver tables.
        if (row.isExpected)
            EXPECT_TRUE(row.isExpected(made.get()));
        else
            EXPECT_EQ(made.get(), nullptr);
    }
}

TEST_F(FactoryTest, RendererTable) {
    // A named local, because the rows keep the pointer from c_str(); a temporary string would be
    // gone before the table is used.
    const std::string stop = factoryStop(147);
    const std::vector<Row<Abstract::Renderer>> rows = {
        {0, is<BucketRenderer>(), nullptr},
        {2, is<ProgressiveRenderer>(), nullptr},
        {1, is<LightTracerRenderer>(), nullptr},
        {4, is<PathtracingRenderer>(), nullptr},
        {3, is<VcmRenderer>(), nullptr},
        {6, is<PpmRenderer>(), nullptr},
        {5, is<VplRenderer>(), nullptr},
        {7, nullptr, stop.c_str()},
        {-1, nullptr, stop.c_str()},
    };
    // The two lambdas are all that is specific to this table. Values 0 to 6 each give a class,
    // while 7 and -1, the neighbours just outside, must both end in the same stop text.
    checkTable("renderer", rows, [&](int v) { settings->put(SettingId::RENDERER, v); },
               [&] { return std::unique_ptr<Abstract::Renderer>(session->createRenderer()); });
}

// Whether the primary solver hands the later bounces to the secondary one: the solver the session
// makes for each setting answers as the settings' function does (what Render Setup shows).
TEST_F(FactoryTest, PrimarySolversHandOnToTheSecondaryAsTheSettingsSay) {
    // Kind 5 builds an irradiance cache, whose creation also reads the search structure. A valid
    // structure keeps that step of the loop from stopping.
    settings->put(SettingId::GI_IC_SEARCH_STRUCTURE, 0);
    for (int kind = 0; kind <= 5; ++kind) {
        SCOPED_TRACE(kind);
        settings->put(SettingId::GI_PRIMARY_SOLVER, kind);
        const std::unique_ptr<Abstract::PrimaryGiSolver> solver = session->createPrimaryGiSolver();
        // No solver object: path tracing, which hands on.
        EXPECT_EQ(!solver || solver->needsSecondarySolver(), handsOnToSecondary(*settings));
    }
    // The loop shows just that the solver and the settings function agree. This fixes one absolute
    // answer, so both being wrong in the same way would still be noticed for this kind.
    settings->put(SettingId::GI_PRIMARY_SOLVER, settingValue(GiSolverKind::Vpl));
    EXPECT_FALSE(handsOnToSecondary(*settings));
}

TEST_F(FactoryTest, GiSolverTables) {
    const std::string stop64 = factoryStop(64), stop67 = factoryStop(67), stop85 = factoryStop(85);
    // Needed by the row with value 5, which would otherwise depend on the structure setting's
    // default.
    settings->put(SettingId::GI_IC_SEARCH_STRUCTURE, 0);
    const std::vector<Row<Abstract::GiSolver>> primary = {
        {0, is<NoGiSolver>(), nullptr},
        {1, nullptr, nullptr},
        {2, is<PhotonMapGiSolver>(), nullptr},
        {4, is<VplGiSolver>(), nullptr},
        {3, is<HdCacheGiSolver>(), nullptr},
        {5, is<IcOctreeGiSolver>(), nullptr},
        {6, nullptr, stop67.c_str()},
        {-1, nullptr, stop67.c_str()},
    };
    // The primary solver is converted to the common GiSolver base, so that the primary and the
    // secondary tables can share one row type.
    checkTable("gi.primarySolver", primary, [&](int v) { settings->put(SettingId::GI_PRIMARY_SOLVER, v); },
               [&] { return std::unique_ptr<Abstract::GiSolver>(session->createPrimaryGiSolver()); });

    // The irradiance cache's search structure picks the instance; other values stop.
    settings->put(SettingId::GI_PRIMARY_SOLVER, 5);
    const std::vector<Row<Abstract::GiSolver>> structures = {
        {0, is<IcOctreeGiSolver>(), nullptr},
        {1, is<IcKdTreeGiSolver>(), nullptr},
        {2, is<IcBvhGiSolver>(), nullptr},
        {3, nullptr, stop64.c_str()},
        {-1, nullptr, stop64.c_str()},
    };
    // The primary solver stays at 5 here while the structure varies, so a change of class or a
    // stop comes from the structure alone.
    checkTable("gi.ic.searchStructure", structures, [&](int v) { settings->put(SettingId::GI_IC_SEARCH_STRUCTURE, v); },
               [&] { return std::unique_ptr<Abstract::GiSolver>(session->createPrimaryGiSolver()); });

    // The table before leaves the search structure at -1. The secondary rows must be unaffected by
    // it, since none of them builds an irradiance cache.
    const std::vector<Row<Abstract::GiSolver>> secondary = {
        {0, is<NoGiSolver>(), nullptr},
        {1, nullptr, nullptr},
        {2, is<PhotonMapGiSolver>(), nullptr},
        {3, is<HdCacheGiSolver>(), nullptr},
        {4, is<VplGiSolver>(), nullptr},
        {5, nullptr, stop85.c_str()}, // a primary-only value
        {9, nullptr, stop85.c_str()},
    };
    checkTable("gi.secondarySolver", secondary, [&](int v) { settings->put(SettingId::GI_SECONDARY_SOLVER, v); },
               [&] { return std::unique_ptr<Abstract::GiSolver>(session->createSecondaryGiSolver()); });
}

// The integrator's rule over the factory: path tracing for 1/1; one object in both roles for 0.
TEST_F(FactoryTest, GiSolversOfTheIntegrator) {
    settings->put(SettingId::GI_PRIMARY_SOLVER, 1);
    settings->put(SettingId::GI_SECONDARY_SOLVER, 1);
    // Calls init directly, without a render, to see how it turns the two settings into the two
    // solver fields.
    session->shading.init(*session);
    EXPECT_EQ(session->shading.primarySolver, nullptr);
    EXPECT_EQ(session->shading.secondarySolver, nullptr);

    settings->put(SettingId::GI_PRIMARY_SOLVER, 0);
    // Value 3 would give an HD cache solver if it were read, and the comparison of the two roles
    // below would then fail.
    settings->put(SettingId::GI_SECONDARY_SOLVER, 3); // not consulted: the primary serves both roles
    session->shading.init(*session);
    // A fatal check, because comparing the two roles says nothing about sharing if no solver was
    // made.
    ASSERT_NE(session->shading.primarySolver, nullptr);
    EXPECT_TRUE(Abstract::sameSolver(session->shading.primarySolver, session->shading.secondarySolver));
    // Deleting the session releases the shared object once (a double delete would abort here).
    session.reset();
}

// Value 2 has a stop code of its own, 173, while values outside the known range, here 3 and -1,
// share 175. Two separate strings keep the cases from being confused.
TEST_F(FactoryTest, DirectSolverTable) {
    const std::string stop173 = factoryStop(173), stop175 = factoryStop(175);
    const std::vector<Row<Abstract::DirectLightingSolver>> rows = {
        {0, is<CombinedDirectSolver>(), nullptr},
        {1, is<GroupDirectSolver>(), nullptr},
        {2, nullptr, stop173.c_str()},
        {3, nullptr, stop175.c_str()},
        {-1, nullptr, stop175.c_str()},
    };
    checkTable("lights.solver", rows, [&](int v) { settings->put(SettingId::LIGHTS_SOLVER, v); },
               [&] { return std::unique_ptr<Abstract::DirectLightingSolver>(session->createDirectSolver()); });
}

TEST_F(FactoryTest, RandomSamplerTable) {
    const std::string stop = factoryStop(216);
    // Values 1, 5 and 7 create the same sampler template over different generators. Each
    // instantiation is a distinct type, so the cast tells them apart.
    const std::vector<Row<Abstract::RandomSampler>> rows = {
        {0, is<SharedRandomSampler>(), nullptr},
        {1, is<PerPixelRandomSampler<ShirleyRng>>(), nullptr},
        {2, is<Deterministic5dSampler>(), nullptr},
        {3, is<ScalableDeterministic5dSampler>(), nullptr},
        {4, is<ScalableDeterministicPathtracingSampler>(), nullptr},
        {5, is<PerPixelRandomSampler<TeaTemplate<6>>>(), nullptr},
        {6, is<ScalableDeterministicOptimalSampler>(), nullptr},
        {7, is<PerPixelRandomSampler<MultiplyWithCarryRandom>>(), nullptr},
        {8, nullptr, stop.c_str()},
        {9, nullptr, stop.c_str()},
    };
    checkTable("random.sampler", rows, [&](int v) { settings->put(SettingId::RANDOM_SAMPLER, v); },
               [&] { return std::unique_ptr<Abstract::RandomSampler>(session->createRandomSampler()); });
}

// The SAH builder needs three things at once: at least 16 primitives, structure 1 and no
// export-only run. Failing one of them gives the naive builder, except that an unknown structure
// stops once the group is large enough.
TEST_F(FactoryTest, AccelerationBuilderTable) {
    struct Case {
        int primitives;
        int structure;
        bool exportOnly;
        bool sah; // else the naive builder
    };
    // The first two cases bracket the size limit: 15 primitives give the naive builder and 16 the
    // SAH one. With 1000 primitives the export flag still forces the naive builder.
    const Case cases[] = {
        {15, 1, false, false}, {16, 1, false, true}, {16, 0, false, false}, {1000, 1, true, false},
        {15, 4, false, false}, // small groups never reach the structure check
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.primitives) + " primitives, structure " + std::to_string(c.structure));
        settings->put(SettingId::ACCELERATION_STRUCTURE, c.structure);
        settings->put(SettingId::EXPORT_ONLY, c.exportOnly);
        std::unique_ptr<Abstract::StructureBuilder> b(session->createAccelerationBuilder(c.primitives));
        if (c.sah)
            EXPECT_NE(dynamic_cast<SahBvhBuilder*>(b.get()), nullptr);
        else
            EXPECT_NE(dynamic_cast<NaiveStructureBuilder*>(b.get()), nullptr);
    }
    settings->put(SettingId::EXPORT_ONLY, false);
    settings->put(SettingId::ACCELERATION_STRUCTURE, 2);
    // 16 is the smallest count that gets as far as the structure check; with 15 the unknown
    // structure 2 would pass unnoticed, as structure 4 does above.
    expectException([&] { session->createAccelerationBuilder(16); }, Exception::CODE_STOP, factoryStop(125));
}

TEST_F(FactoryTest, EnviroLightFollowsTheEnvironment) {
    // A constant environment is sampled uniformly whatever enviroSolver says.
    scene.setEnvironment(ColorOrMap(Rgb(0.5f, 0.5f, 0.5f)));
    // The same value 3 makes a mapped environment stop below, so getting a uniform sampler here
    // shows that the setting was not consulted.
    settings->put(SettingId::ENVIRO_SOLVER, 3);
    std::unique_ptr<Abstract::EnviroLight> light(session->createEnviroLight());
    EXPECT_NE(dynamic_cast<EnviroLight<UniformSampler>*>(light.get()), nullptr);
    // Released first, so no light made for the constant environment is left when the environment
    // is replaced.
    light.reset();

    // A mapped one goes by enviroSolver, whose out-of-range value stops.
    scene.setEnvironment(ColorOrMap(Rgb::WHITE, new CountedMap()));
    expectException([&] { session->createEnviroLight(); }, Exception::CODE_STOP, factoryStop(192));
}

// As an integer, 2 selects a valid renderer, so the stored type alone makes this call fail.
TEST_F(FactoryTest, WrongSettingTypeIsTheVariantsError) {
    settings->put(SettingId::RENDERER, 2.0f);
    // Caught by hand because just a part of the message is checked: it has to mention the type
    // that was found.
    try {
        session->createRenderer();
        // Without this line the test would pass when nothing is thrown.
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.getCode(), Exception::CODE_STOP);
        EXPECT_NE(e.getMessage().toNarrow().find("float"), std::string::npos);
    }
}

} // namespace
} // namespace Nuvela::Testing
