// Problem reports of the plug-ins: the log gets each text with its cause, a box shows once per
// key; and the failures whose cause used to be dropped now write it to the log.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "MaxHost.h"
#include "Light/NuvelaLight.h"
#include "Proxy/Proxy.h"
#include "Proxy/ProxyFormats.h"
#include "Reporting.h"
#include "base/Exception.h"

namespace {

using namespace Nuvela;
namespace fs = std::filesystem;

// Runs failures and reports against a captured log and the host's recorded message boxes. SetUp
// routes each log line with its level into lines and clears the scene, the boxes and the reports
// remembered so far, since whether a report shows a box or writes a line depends on those made
// before it. Table tests empty lines between rows but keep the remembered reports unless a row
// resets them, so the order of rows is part of the expectation. linesWith and boxesWith then count
// matches by a piece of text.
class Reports : public ::testing::Test {
protected:
    void SetUp() override {
        host::registerNativeClasses();
        host::clearScene();
        host::clearMessageBoxes();
        resetReports();
        // The sink holds a pointer to this fixture, so the one it replaces is kept and put back in
        // TearDown; a sink left in place would write into a destroyed vector.
        previous = host::setLogSink([this](host::LogLevel level, const std::wstring& line) { lines.push_back({level, line}); });
        // The process id and the test's name keep runs side by side out of each other's files.
        dir = fs::temp_directory_path() / ("nuvela_reports_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // An earlier process with the same id may have left this directory behind, so it is
        // emptied before use.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        // Put back first, so that nothing logged by the clean-up below goes into lines.
        host::setLogSink(previous);
        host::clearScene();
        resetReports();
        fs::remove_all(dir);
    }
    int linesWith(const std::wstring& part) const {
        int n = 0;
        // The comparison adds 0 or 1, so a line that holds the text twice still counts once.
        for (const auto& l : lines) n += l.second.find(part) != std::wstring::npos;
        return n;
    }
    int boxesWith(const std::wstring& part) const {
        int n = 0;
        for (const host::MessageBoxRecord& r : host::messageBoxes()) n += r.text.find(part) != std::wstring::npos;
        return n;
    }

    host::LogSink previous;
    std::vector<std::pair<host::LogLevel, std::wstring>> lines;
    fs::path dir;
};

// The rows run in order against one report memory, which SetUp emptied. A repeated key suppresses
// the box, a repeated key and text suppresses the line as well, and a new cause under an old key
// is logged without a box. An empty key suppresses nothing, so its second report shows and logs
// again.
TEST_F(Reports, OneBoxPerKeyAndEachDistinctTextLogged) {
    struct Case {
        const char* step;
        // Filled in the order severity, key, what, cause, caption. A null caption asks for the log
        // alone.
        Report report;
        bool box;      // a box is shown
        bool logged;   // a log line is written
    };
    const Case cases[] = {
        {"first of a key", {Severity::Error, "k", L"Disk full", L"errno 28", L"Nuvela error", 0}, true, true},
        {"same key and text", {Severity::Error, "k", L"Disk full", L"errno 28", L"Nuvela error", 0}, false, false},
        {"same key, another cause", {Severity::Error, "k", L"Disk full", L"errno 5", L"Nuvela error", 0}, false, true},
        {"another key", {Severity::Warning, "other", L"Disk full", L"errno 28", L"Nuvela warning", 0}, true, true},
        {"no key", {Severity::Error, {}, L"Unkeyed", {}, L"Nuvela error", 0}, true, true},
        {"no key again", {Severity::Error, {}, L"Unkeyed", {}, L"Nuvela error", 0}, true, true},
        {"the log only", {Severity::Warning, "quiet", L"Quiet", L"why", nullptr, 0}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        host::clearMessageBoxes();
        lines.clear();
        // The return value tells whether a box was shown, which the recorded boxes confirm below.
        EXPECT_EQ(report(c.report), c.box);
        // The cause is joined by a colon when there is one: "Disk full" with "errno 28" gives
        // "Disk full: errno 28", while "Unkeyed" stands alone.
        const std::wstring text = c.report.cause.empty() ? c.report.what : c.report.what + L": " + c.report.cause;
        const auto boxes = host::messageBoxes();
        // Fatal on a wrong count, because boxes[0] is read next.
        ASSERT_EQ(boxes.size(), c.box ? 1u : 0u);
        if (c.box) {
            EXPECT_EQ(boxes[0].text, text);
            EXPECT_EQ(boxes[0].caption, c.report.caption);
        }
        ASSERT_EQ(lines.size(), c.logged ? 1u : 0u);
        if (c.logged) {
            // The log line has a prefix that the box text lacks; the rest is the same text.
            EXPECT_EQ(lines[0].second, L"Nuvela: " + text);
            EXPECT_EQ(lines[0].first, c.report.severity == Severity::Error ? host::LogLevel::Error : host::LogLevel::Warning);
        }
    }
}

// what() keeps the fixed message even when a reason is given; describe() adds the reason after a
// colon, or returns the message alone when there is none.
TEST(FileException, CarriesItsReasonBesideTheFixedMessage) {
    const Exception plain = makeFileException(String("a.exr"));
    EXPECT_STREQ(plain.what(), "Cannot open/read/write file 'a.exr'");
    EXPECT_EQ(describe(plain), L"Cannot open/read/write file 'a.exr'");
    // Declared outside the block so that the copy outlives its source. The texts are read after
    // first is destroyed, which fails if the copy shares storage that first owned.
    const Exception* copy = nullptr;
    {
        const Exception first = makeFileException(String("b.exr"), String("Cannot read image file: bad magic number"));
        copy = new Exception(first);
    }
    EXPECT_STREQ(copy->what(), "Cannot open/read/write file 'b.exr'");
    EXPECT_EQ(copy->getCode(), Exception::CODE_FILE);
    EXPECT_EQ(describe(*copy), L"Cannot open/read/write file 'b.exr': Cannot read image file: bad magic number");
    delete copy;
}

// Each place that used to drop the cause of a failure, and the words that now reach the log.
TEST_F(Reports, DroppedCausesReachTheLog) {
    // The rows create their objects through these descriptors; both are taken out again at the end
    // of the test.
    host::classDirectory().add(&proxyClassDesc());
    host::classDirectory().add(&lightClassDesc());
    struct Case {
        const char* place;
        // Returns void so that ASSERT macros can be used inside. A failed one leaves just that
        // row's lambda, and the loop goes on.
        std::function<void()> fail;
        std::wstring logged; // the log line holds this
    };
    const fs::path meshPath = dir / "m.nmesh";
    const std::wstring meshFile = meshPath.wstring();
    // The directory "no" is not created, so the file cannot be opened for writing.
    const std::wstring unwritable = (dir / "no" / "such.nmesh").wstring();
    // Shared by the rows: the third creates the light, and the fourth and the checks after the
    // loop use it. The rows cannot be reordered or run alone.
    Light* light = nullptr;
    const Case cases[] = {
        {"a proxy's mesh read for a render",
         [&] {
             Mesh m;
             m.setNumVerts(3);
             m.setNumFaces(1);
             m.faces[0].setVerts(0, 1, 2);
             writeProxyMesh(String(meshFile), m);
             auto* p = static_cast<Proxy*>(proxyClassDesc().Create(FALSE));
             // With the RAM cache off, the render has to go back to the file instead of using a
             // mesh kept from the load.
             p->GetParamBlock(0)->SetValue(proxyCacheInRam, 0, 0);
             p->GetParamBlock(0)->SetValue(proxyFilename, 0, meshFile.c_str());
             ASSERT_TRUE(p->isLoaded());
             // The file was valid when the proxy loaded it and is overwritten afterwards, so the
             // failure happens at the render's own read.
             std::ofstream(meshPath, std::ios::binary | std::ios::trunc) << "not a mesh";
             struct : View {
                 Point2 ViewToScreen(Point3 q) override { return Point2(q.x, q.y); }
             } view;
             BOOL needDelete = FALSE;
             EXPECT_EQ(p->GetRenderMesh(0, nullptr, view, needDelete), nullptr);
             p->DeleteThis();
         },
         L"Error loading proxy: " + meshFile + L": File is not valid nuvela binary mesh"},
        {"a proxy file that cannot be written",
         [&] {
             TriObject* tri = CreateNewTriObject();
             tri->mesh.setNumVerts(3);
             tri->mesh.setNumFaces(1);
             tri->mesh.faces[0].setVerts(0, 1, 2);
             tri->mesh.setVert(1, 1.f, 0.f, 0.f);
             tri->mesh.setVert(2, 0.f, 1.f, 0.f);
             INode* source = host::createNode(tri, L"source");
             auto* p = static_cast<Proxy*>(proxyClassDesc().Create(FALSE));
             // This proxy hangs on a node in the scene, so the row does not delete it by hand as
             // the first row does.
             host::createNode(p, L"proxy");
             EXPECT_FALSE(createProxyFromNode(p, String(unwritable), source, false));
         },
         L"Cannot save to file specified: Cannot open/read/write file '" + unwritable + L"'"},
        {"a light type out of range set on a placed light",
         [&] {
             light = static_cast<Light*>(lightClassDesc().Create(FALSE));
             host::createNode(light, L"Lamp");
             // Setting the value is enough to cause the report; no render is started.
             light->paramBlock()->SetValue(LightPb::type, 0, 7);
         },
         L"NuvelaLight \"Lamp\": its light type 7 is none of 0..3 (a damaged parameter block); it is not rendered: "
         L"STOP@Light/Light(273)"},
        {"a damaged light block read back",
         [&] {
             // The row above has logged this light's text already, and a repeat would be
             // suppressed. After the reset it counts as new and can be expected again.
             resetReports();
             light->resetDerivedState();
             EXPECT_NE(light->lightType, nullptr) << "the viewport keeps a shape to draw";
         },
         L"NuvelaLight \"Lamp\": its light type 7 is none of 0..3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.place);
        lines.clear();
        c.fail();
        // Collects what was logged, so that a failed count shows the lines it was made from.
        std::string seen;
        for (const auto& l : lines) seen += String(l.second).toNarrow() + "\n";
        // Exactly one: zero means the cause was dropped, two that the same failure was told twice.
        EXPECT_EQ(linesWith(c.logged), 1) << seen;
    }
    // The damaged light is told once by name, however often its block is set.
    host::clearMessageBoxes();
    // Nothing resets the reports after the last row, so this set meets the memory of that row's
    // report.
    light->paramBlock()->SetValue(LightPb::type, 0, 7);
    EXPECT_EQ(boxesWith(L"NuvelaLight \"Lamp\""), 0);
    // The scene's objects go before the descriptors of their classes leave the directory.
    host::clearScene();
    host::classDirectory().remove(&lightClassDesc());
    host::classDirectory().remove(&proxyClassDesc());
}

} // namespace
