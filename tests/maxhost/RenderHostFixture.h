/*
 * Gives render tests a fixture that starts with a recording renderer, a box and a camera of known
 * transform, and resets the host's global state afterwards. SetUp loads the plugin module before
 * it creates the renderer, because the renderer's class comes from that module. TearDown goes the
 * other way round: scene, renderer and settings first, the module that holds the renderer's code
 * last.
 */
#pragma once
// A host with the recording renderer module loaded and a small scene: a box and a camera
// named "Camera01". Everything is dropped again after each test.
#include <gtest/gtest.h>

#include <string>

#include "MaxHost.h"
#include "RecordingRenderer.h"

namespace hosttest {

// A scene object that counts as a light.
class FakeLight : public Object {
public:
    SClass_ID SuperClassID() override { return LIGHT_CLASS_ID; }
    Class_ID ClassID() override { return Class_ID(0x7E57, 0x11); }
};

class RenderHost : public ::testing::Test {
protected:
    void SetUp() override {
        host::registerNativeClasses();
        host::PluginProblem problem;
        ASSERT_TRUE(host::PluginManager::instance().loadFile(std::wstring(L"" MAXHOST_TEST_PLUGINS) + L"/recorder.dlr", &problem))
            << std::string(problem.reason.begin(), problem.reason.end());
        renderer = host::create<TestShared::RecordingRenderer>(RENDERER_CLASS_ID, TestShared::kRecordingRendererClassID);
        ASSERT_NE(renderer, nullptr);
        TriObject* box = CreateNewTriObject();
        host::buildBoxMesh(box->mesh, 20.f, 20.f, 20.f);
        boxNode = host::createNode(box, L"Box01");
        camera = new host::HostCamera(false);
        cameraNode = host::createNode(camera, L"Camera01");
        // The third row is (0, -1, 0), so the view along -Z points to +Y, from y = -100 at half
        // the box's height.
        cameraTM = Matrix3(Point3(1.f, 0.f, 0.f), Point3(0.f, 0.f, 1.f), Point3(0.f, -1.f, 0.f), Point3(0.f, -100.f, 10.f));
        cameraNode->SetNodeTM(0, cameraTM);
        camera->SetFOV(0, 0.8f);
    }
    void TearDown() override {
        host::clearScene();
        // A renderer that the render settings still refer to is left for resetRenderSettings to
        // drop. A test that has it deleted earlier must null the pointer.
        if (renderer && renderer->NumDependents() == 0) {
            renderer->DeleteThis();
        }
        renderer = nullptr;
        host::resetRenderSettings();
        host::clearScheduledEvents();
        host::setNetServer(false);
        host::PluginManager::instance().unloadAll();
    }

    TestShared::RecordingRenderer* renderer = nullptr;
    INode* boxNode = nullptr;
    INode* cameraNode = nullptr;
    host::HostCamera* camera = nullptr;
    Matrix3 cameraTM;
};

} // namespace hosttest
