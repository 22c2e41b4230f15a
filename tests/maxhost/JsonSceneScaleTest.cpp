/*
 * Builds JSON scene texts in memory, loads them into the host's one global scene and checks the
 * nodes, names, links and messages that result. The helpers in jsonscale wrap a list of nodes in a
 * scene with a shared sphere, clear the scene and load the text; node pointers from an earlier
 * load must not be used after that. The first tests work at sizes of thousands of nodes, where a
 * cost or a stack depth that grows with the scene would show. The last two set the two reading
 * paths, nodes last and nodes first, against each other and pin down which fault is named and at
 * what column.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "HostTestSupport.h"
#include "SceneDump.h"

// Scenes of many nodes: parents, generated names and node references come out as written,
// however long the chain or the list.
namespace jsonscale {

// Converts character by character without decoding, so only ASCII text comes through whole. The
// names and the parts of messages looked for here are ASCII.
std::string narrow(const std::wstring& s) { return std::string(s.begin(), s.end()); }
std::wstring wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// Wraps the two fragments into a scene with one shared sphere. The objects fragment goes straight
// after Ball's entry, so it is either empty or starts with a comma; the nodes fragment is the
// inside of the list without its brackets. The list comes last in the text, so these scenes have
// their nodes read as they are parsed.
std::string sceneOf(const std::string& objects, const std::string& nodes) {
    return R"({"objects": {"Ball": {"class": "Sphere", "params": {"radius": 1, "segs": 4}})" + objects + R"(}, "nodes": [)" + nodes + "]}";
}

// Clears the scene first, so children found below the root after a failed load can only come from
// that load. The directory is passed empty, as the texts loaded through here name no files.
bool load(const std::string& text, std::vector<INode*>& top, std::wstring& error) {
    host::clearScene();
    return host::loadJsonSceneText(text.data(), text.size(), L"t.json", L"", error, &top);
}

} // namespace jsonscale

namespace {

// Deeper than the stack takes recursion through: every node one unit along x from its parent.
TEST(JsonSceneScale, AChainOfParentsLoadsPlacesAndGoesWhole) {
    // N0 stands at x = 1 and each child one further, so the node at index i stands at i + 1 and
    // the deepest, N59999, at 60000. A float holds that number exactly.
    constexpr int kDepth = 60000;
    std::string nodes;
    for (int i = 0; i < kDepth; ++i) {
        // N0 gets neither a leading comma nor a parent; from N1 on each entry names the one before
        // it, so every parent is already known when its child is read.
        nodes += (i ? ",\n" : "") + std::string(R"({"name": "N)") + std::to_string(i) + R"(", "object": "Ball")" +
                 (i ? R"(, "parent": "N)" + std::to_string(i - 1) + "\"" : "") + R"(, "transform": {"position": [1, 0, 0]}})";
    }
    std::vector<INode*> top;
    std::wstring error;
    ASSERT_TRUE(jsonscale::load(jsonscale::sceneOf("", nodes), top, error)) << jsonscale::narrow(error);
    // The list given back holds only nodes without a parent, which here is N0 alone.
    ASSERT_EQ(top.size(), 1u);
    INode* n = top[0];
    for (int i = 1; i < kDepth; ++i) {
        // This has to stop the test at the first break: without a child, the step to
        // GetChildNode(0) has nowhere to go. The walk is a loop, so the test itself does not
        // recurse through the chain.
        ASSERT_EQ(n->NumberOfChildren(), 1) << i;
        n = n->GetChildNode(0);
        ASSERT_EQ(n->GetName(), L"N" + std::to_wstring(i));
    }
    EXPECT_FLOAT_EQ(n->GetNodeTM(0).GetTrans().x, float(kDepth));
    // Moving the top moves the deepest node: the transform worked out before does not stay.
    top[0]->SetNodeTM(0, TransMatrix(Point3(0.f, 5.f, 0.f)));
    // The top goes from (1, 0, 0) to (0, 5, 0). The deepest node keeps the 59999 steps below the
    // top, so it ends at x = 59999, y = 5.
    EXPECT_FLOAT_EQ(n->GetNodeTM(0).GetTrans().y, 5.f);
    EXPECT_FLOAT_EQ(n->GetNodeTM(0).GetTrans().x, float(kDepth - 1));
    // Deleting the top takes the whole chain with it: had the children been handed up to the root
    // instead, the root would still have one.
    top[0]->DeleteMe();
    EXPECT_EQ(host::rootNode()->NumberOfChildren(), 0);
}

TEST(JsonSceneScale, ParentLoopsAndMissingParentsAreRefusedWhereTheyAre) {
    // The loop of three is reported at nodes[2], whose parent B closes it: A hangs on C, B on A, C
    // on B. In the last case A names B before B is listed, which is allowed, since a parent may
    // stand later in the file.
    struct Case {
        const char* nodes;
        // Null marks a scene that must load.
        const char* error;
    } cases[] = {
        {R"({"name": "A", "parent": "C"}, {"name": "B", "parent": "A"}, {"name": "C", "parent": "B"})", "nodes[2].parent: the parents make a loop"},
        {R"({"name": "A", "parent": "A"})", "nodes[0].parent: the parents make a loop"},
        {R"({"name": "A"}, {"name": "B", "parent": "A"}, {"name": "C", "parent": "X"})", "nodes[2].parent: no node named \"X\""},
        {R"({"name": "A", "parent": "B"}, {"name": "B"}, {"name": "C", "parent": "A"}, {"name": "D", "parent": "C"}, {"name": "B2", "parent": "D"})", nullptr},
    };
    for (const Case& c : cases) {
        std::vector<INode*> top;
        std::wstring error;
        const bool ok = jsonscale::load(jsonscale::sceneOf("", c.nodes), top, error);
        if (!c.error) {
            EXPECT_TRUE(ok) << c.nodes << ": " << jsonscale::narrow(error);
            continue;
        }
        EXPECT_FALSE(ok) << c.nodes;
        EXPECT_NE(jsonscale::narrow(error).find(c.error), std::string::npos) << jsonscale::narrow(error);
    }
}

// Unnamed nodes take their object's name with the lowest free number, in the file's order,
// around names the file gives.
TEST(JsonSceneScale, UnnamedNodesAreNumberedAroundTakenNames) {
    // The first sphere takes the bare name and the next 001; 002 is given by the file, so the
    // following ones take 003 and 004. The empty node falls back to Node, which is taken, and
    // becomes Node001. The names come from the object's class, Sphere, not from its entry, Ball.
    std::string nodes = R"({"object": "Ball"}, {"name": "Sphere002", "object": "Ball"}, {"object": "Ball"}, {"object": "Ball"},
                           {"name": "Node"}, {}, {"object": "Ball"})";
    // These 3000 take Sphere005 to Sphere3004: the number is padded to three digits and grows to
    // four after 999. With the seven above that makes 3007 top nodes.
    for (int i = 0; i < 3000; ++i) {
        nodes += R"(, {"object": "Ball"})";
    }
    std::vector<INode*> top;
    std::wstring error;
    ASSERT_TRUE(jsonscale::load(jsonscale::sceneOf("", nodes), top, error)) << jsonscale::narrow(error);
    ASSERT_EQ(top.size(), 3007u);
    const std::wstring first[] = {L"Sphere", L"Sphere002", L"Sphere001", L"Sphere003", L"Node", L"Node001", L"Sphere004"};
    for (size_t i = 0; i < std::size(first); ++i) {
        EXPECT_EQ(top[i]->GetName(), first[i]) << i;
    }
    EXPECT_EQ(top[7]->GetName(), std::wstring(L"Sphere005"));
    EXPECT_EQ(top.back()->GetName(), std::wstring(L"Sphere3004"));
}

TEST(JsonSceneScale, ExclusionListsNameTheirNodes) {
    std::string nodes;
    constexpr int kLights = 4000;
    for (int i = 0; i < kLights; ++i) {
        // Each round adds a ball and then a light, so ball i is top[2i] and light i is top[2i +
        // 1]. Light i excludes its own ball and B0; for light 0 both names are B0, and the list
        // still has to hold two entries.
        nodes += (i ? ", " : "") + std::string(R"({"name": "B)") + std::to_string(i) + R"(", "object": "Ball"}, {"name": "L)" +
                 std::to_string(i) + R"(", "object": {"class": "Omnilight", "params": {"exclusionList": ["B)" + std::to_string(i) +
                 R"(", "B0"]}}})";
    }
    std::vector<INode*> top;
    std::wstring error;
    ASSERT_TRUE(jsonscale::load(jsonscale::sceneOf("", nodes), top, error)) << jsonscale::narrow(error);
    ASSERT_EQ(top.size(), size_t(2 * kLights));
    // Steps of 397 check eleven lights from 0 to 3970, enough to reach both ends of the list
    // without looking at all 4000.
    for (int i = 0; i < kLights; i += 397) {
        Object* light = top[size_t(2 * i + 1)]->GetObjectRef();
        IParamBlock2* pb = nullptr;
        ParamID id = 0;
        ASSERT_TRUE(host::findProperty(light, L"exclusionList", pb, id));
        ASSERT_EQ(pb->Count(id), 2);
        EXPECT_EQ(pb->GetINode(id, 0, 0), top[size_t(2 * i)]);
        EXPECT_EQ(pb->GetINode(id, 0, 1), top[0]);
    }
    const std::string missing = jsonscale::sceneOf("", R"({"name": "L", "object": {"class": "Omnilight", "params": {"exclusionList": ["Nobody"]}}})");
    EXPECT_FALSE(jsonscale::load(missing, top, error));
    EXPECT_NE(jsonscale::narrow(error).find("exclusionList[0]: no node named \"Nobody\""), std::string::npos) << jsonscale::narrow(error);
}

// An object parameter takes an object of its own: a name is refused as what it is.
TEST(JsonSceneScale, AnObjectParameterNamingAnEntryOfObjectsSaysWhatItTakes) {
    std::vector<INode*> top;
    std::wstring error;
    // D is a real entry of the objects, so the refusal is about the kind of value and not about a
    // missing name.
    const std::string text = jsonscale::sceneOf(R"(, "D": {"class": "Omnilight"})", R"({"name": "Day", "object": {"class": "Daylight", "params": {"sun": "D"}}})");
    ASSERT_FALSE(jsonscale::load(text, top, error));
    const std::string e = jsonscale::narrow(error);
    EXPECT_NE(e.find("nodes[0].object.params.sun: expected an object with a \"class\", not a name"), std::string::npos) << e;
    EXPECT_NE(e.find("\"D\" of \"objects\""), std::string::npos) << e;
    // The message must not speak of maps, which a parameter of this kind does not take.
    EXPECT_EQ(e.find("map"), std::string::npos) << e;
}

// Nodes at the end of the file are read as they are parsed; anywhere else, once the file is
// parsed. Either way the scene is the same, and a fault of the text anywhere is the one named.
TEST(JsonSceneScale, NodesReadAsTheyAreParsedMakeTheSceneTheWholeDocumentMakes) {
    std::ifstream in(std::string(MAXHOST_TEST_DATA) + "/every_class.json");
    // The extra parentheses keep this from being read as the declaration of a function.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto doc = nlohmann::ordered_json::parse(text);
    // If the nodes did not stand last in the file, both texts below would take the same path and
    // the comparison would show nothing. The ordered JSON type is needed here, as the plain one
    // sorts its keys.
    ASSERT_EQ(std::prev(doc.end()).key(), "nodes");
    // The same document with the nodes moved to the front and the other keys after them in their
    // old order.
    nlohmann::ordered_json first = {{"nodes", doc["nodes"]}};
    for (const auto& [k, v] : doc.items()) {
        if (k != "nodes") first[k] = v;
    }
    std::string dumps[2];
    for (int i = 0; i < 2; ++i) {
        const std::string t = i == 0 ? text : first.dump();
        host::clearScene();
        std::wstring error;
        std::vector<INode*> top;
        ASSERT_TRUE(host::loadJsonSceneText(t.data(), t.size(), L"t.json", jsonscale::wide(MAXHOST_TEST_DATA), error, &top))
            << jsonscale::narrow(error);
        dumps[i] = hosttest::SceneDump().scene();
    }
    // Two empty dumps would be equal as well, so the first must have some substance.
    EXPECT_GT(dumps[0].size(), 1000u);
    EXPECT_EQ(dumps[0], dumps[1]);

    const std::string ball = R"({"name": "a", "object": "Ball"})";
    // The first three cases hold two faults each, and the expected message is that of the text,
    // although the node's or object's fault stands earlier in the file.
    struct Case {
        const char* what;
        std::string text;
        const char* error;
    } cases[] = {
        {"a syntax fault after a node's fault", jsonscale::sceneOf("", R"({"object": "Bal"}, )" + ball + ", {,}"), "line 1, column "},
        {"a repeated key after a node's fault", jsonscale::sceneOf("", R"({"object": "Bal"}, {"name": "b", "name": "c"})"),
         "the key \"name\" is given twice in one object"},
        {"a syntax fault after a fault of the objects", R"({"objects": {"Ball": {"class": "Teapot"}}, "nodes": [)" + ball + ", {,}]}",
         "line 1, column "},
        {"a node's fault", jsonscale::sceneOf("", ball + R"(, {"object": "Bal"})"), "nodes[1].object: no object named \"Bal\""},
        {"the objects' fault", R"({"objects": {"Ball": {"class": "Teapot"}}, "nodes": [)" + ball + "]}", "objects.Ball.class: unknown class"},
        {"nodes that are not a list", R"({"objects": {}, "nodes": 7})", "nodes: expected a list of nodes"},
        {"a node that is not an object", jsonscale::sceneOf("", ball + ", 7"), "nodes[1]: expected a node"},
        {"a top-level key after the nodes", R"({"nodes": [)" + ball + R"(], "objects": {"Ball": {"class": "Sphere"}}, "nodez": 1})",
         "nodez: unknown key"},
        {"the nodes given twice", R"({"nodes": [{"name": "a"}], "nodes": [{"name": "b"}]})", "the key \"nodes\" is given twice"},
    };
    for (const Case& c : cases) {
        std::vector<INode*> top;
        std::wstring error;
        EXPECT_FALSE(jsonscale::load(c.text, top, error)) << c.what;
        EXPECT_NE(jsonscale::narrow(error).find(c.error), std::string::npos) << c.what << ": " << jsonscale::narrow(error);
        // Some of these texts have sound nodes before the fault; none of them may stay in the
        // scene.
        EXPECT_EQ(host::rootNode()->NumberOfChildren(), 0) << c.what;
    }
    host::clearScene();
}

// A fault of the text is found by its one parse, at its place, whether the nodes are read as
// they are parsed (the list last) or once the rest of the file is known (the list first); what
// follows a list read as it was parsed is refused as the top level read whole refuses it.
TEST(JsonSceneScale, FaultsOfTheTextAreFoundAtTheirPlaceWhereverTheNodesStand) {
    // In the node cases 35 characters and three open levels come before the first bracket, so the
    // 254th bracket is level 257, one too many, at column 35 + 254 = 289. Inside a string the same
    // brackets are only text and do not count.
    const std::string deep = std::string(300, '[') + std::string(300, ']');
    // Columns count bytes from 1. The two characters in the multibyte case take two and three
    // bytes, which puts the second key at 30 and not 27. A byte order mark is skipped, and a tab
    // counts as one column.
    struct Case {
        const char* what;
        std::string text;
        const char* error;
    } cases[] = {
        {"an empty key twice", R"({"": 1, "": 2})", "t.json\": line 1, column 9: the key \"\" is given twice in one object"},
        {"a key ending in a backslash twice, in a node read as parsed", R"({"nodes": [{"name": "a", "x\\": 1, "x\\": 2}]})",
         "t.json\": line 1, column 36: the key \"x\\\" is given twice in one object"},
        {"a key with a quote twice, nodes first", R"({"nodes": [{"a\"b": 1, "a\"b": 2}], "objects": {}})",
         "t.json\": line 1, column 24: the key \"a\"b\" is given twice in one object"},
        {"a key twice after a byte order mark and a tab", "\xEF\xBB\xBF{\"a\": 1,\n\t\"a\": 2}",
         "t.json\": line 2, column 2: the key \"a\" is given twice in one object"},
        {"a key twice after multibyte text", "{\"nodes\": [{\"name\": \"\xC3\xA9\xE2\x82\xAC\", \"name\": \"x\"}]}",
         "t.json\": line 1, column 30: the key \"name\" is given twice in one object"},
        {"deep nesting in a node read as parsed", R"({"nodes": [{"name": "a", "object": )" + deep + "}]}",
         "t.json\": line 1, column 289: nested deeper than 256 levels of arrays and objects"},
        {"deep nesting, nodes first", R"({"nodes": [{"name": "a", "object": )" + deep + R"(}], "objects": {}})",
         "t.json\": line 1, column 289: nested deeper than 256 levels of arrays and objects"},
        {"deep nesting in a string", R"({"nodes": [{"name": ")" + deep + R"(", "nodez": 1}]})", "nodes[0].nodez: unknown key"},
        {"deep nesting cut short", R"({"nodes": [)" + [] { std::string t; for (int i = 0; i < 300; ++i) t += R"({"a": )"; return t; }(),
         "t.json\": line 1, column 1536: nested deeper than 256 levels of arrays and objects"},
        {"an array after nodes read as parsed", R"({"nodes": [{"name": "a", "material": "Nope"}], "foo": [1]})", "t.json\": foo: unknown key"},
        {"scene settings that are an array after the nodes",
         R"({"materials": {"m": {"class": "Nope"}}, "nodes": [{"name": "a"}], "scene": [1]})",
         "t.json\": scene: expected scene settings (an object)"},
        {"scene settings after the nodes", R"({"nodes": [{"name": "a", "object": {"class": "Teapot"}}], "scene": {"frameRate": 7}})",
         "t.json\": scene.frameRate: the frame rate must divide 4800"},
        // Nodes first: each object's keys are its own, apart from those of the objects it holds
        // or that come before it.
        {"a key twice after a node of 2000 keys, nodes first",
         R"({"nodes": [{)" + [] { std::string t; for (int i = 0; i < 2000; ++i) t += (i ? ", \"k" : "\"k") + std::to_string(i) + "\": 1"; return t; }() +
             R"(}, {"name": "b", "name": "c"}], "scene": {}})",
         "t.json\": line 1, column 22918: the key \"name\" is given twice in one object"},
        {"a key twice after an object holding it, nodes first", R"({"nodes": [{"object": {"name": {"name": 1}}, "object": 2}], "scene": {}})",
         "t.json\": line 1, column 46: the key \"object\" is given twice in one object"},
        {"the keys of sibling objects, nodes first",
         R"({"nodes": [{"name": "a", "object": {"class": "Sphere", "params": {"radius": 1}}}, {"name": "b", "zz": {"radius": 1}}], "scene": {}})",
         "t.json\": nodes[1].zz: unknown key"},
    };
    for (const Case& c : cases) {
        std::vector<INode*> top;
        std::wstring error;
        EXPECT_FALSE(jsonscale::load(c.text, top, error)) << c.what;
        EXPECT_NE(jsonscale::narrow(error).find(c.error), std::string::npos) << c.what << ": " << jsonscale::narrow(error);
        EXPECT_EQ(host::rootNode()->NumberOfChildren(), 0) << c.what;
    }
    host::clearScene();
}

} // namespace
