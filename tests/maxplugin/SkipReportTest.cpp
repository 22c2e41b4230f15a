// What a render leaves out is reported once by name and reason, and a scene without any
// light source says so.
#include "SceneTranslationFixture.h"
#include "parsers/SkipReport.h"

namespace scenetest {
namespace {

// Geometry that cannot become a mesh.
class ShapelessObject : public GeomObject {
public:
    Class_ID ClassID() override { return Class_ID(0x7E57AB, 2); }
    void GetClassName(MSTR& s) override { s = L"Shapeless"; }
};

// The host log's lines while it lives.
struct LogCapture {
    LogCapture() {
        previous = host::setLogSink([this](host::LogLevel, const std::wstring& line) { lines.push_back(line); });
    }
    ~LogCapture() { host::setLogSink(previous); }
    int count(const std::wstring& part) const {
        int n = 0;
        for (const std::wstring& l : lines) n += l.find(part) != std::wstring::npos ? 1 : 0;
        return n;
    }
    std::vector<std::wstring> lines;
    host::LogSink previous;
};

class SkipReports : public SceneTranslation {
protected:
    void SetUp() override {
        SceneTranslation::SetUp();
        parent = addNode(makeQuad(), Point3(0.f, 0.f, 0.f), L"Group");
    }
    // A node below the group (deleted with it).
    INode* child(::Object* object, const wchar_t* name) {
        INode* n = host::createNode(object, name);
        parent->AttachChild(n);
        return n;
    }
    void parseAll() {
        SceneParser parser(context, params);
        parser.parseScene(parent);
    }
    INode* parent = nullptr;
};

TEST_F(SkipReports, EachSkippedNodeOnceByNameAndReasonPerRender) {
    child(new ShapelessObject(), L"Blob");
    child(new ShapelessObject(), L"Other Blob");
    INode* singular = child(makeQuad(), L"Flat");
    singular->SetObjOffsetScale(Point3(1.f, 0.f, 1.f));
    GetCOREInterface()->SetBackGround(0, Point3(0.5f, 0.5f, 0.5f));
    LogCapture log;
    resetSkipReports(true);
    parseAll();
    parseAll(); // the same render: nothing again
    EXPECT_EQ(log.count(L"Node \"Blob\" is skipped: objects of class Shapeless cannot be rendered"), 1);
    EXPECT_EQ(log.count(L"Node \"Other Blob\" is skipped"), 1);
    EXPECT_EQ(log.count(L"Node \"Flat\" is skipped: its transform"), 1);
    EXPECT_EQ(log.count(L"\"Group\""), 0);
    EXPECT_EQ(skipReportCount(), 3);
    // The next render reports again; material-editor renders report nothing.
    resetSkipReports(true);
    parseAll();
    EXPECT_EQ(log.count(L"Node \"Blob\" is skipped"), 2);
    resetSkipReports(false);
    parseAll();
    EXPECT_EQ(log.count(L"Node \"Blob\" is skipped"), 2);
    resetSkipReports(true);
}

TEST_F(SkipReports, ASceneWithoutAnyLightSourceSaysSo) {
    struct Case {
        const char* what;
        Point3 background;
        bool warned;
    };
    const Case cases[] = {
        {"black environment, no lights", Point3(0.f, 0.f, 0.f), true},
        {"an environment colour lights the scene", Point3(0.1f, 0.f, 0.f), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GetCOREInterface()->SetBackGround(0, c.background);
        LogCapture log;
        resetSkipReports(true);
        parseAll();
        EXPECT_EQ(log.count(L"no light source"), c.warned ? 1 : 0);
    }
    GetCOREInterface()->SetBackGround(0, Point3(0.f, 0.f, 0.f));
}

} // namespace
} // namespace scenetest
