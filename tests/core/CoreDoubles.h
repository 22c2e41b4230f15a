#pragma once
// Settings, logger and material doubles for the core object and render session tests.
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "api/Logger.h"
#include "api/SettingsStore.h"
#include "base/Exception.h"
#include "settings/PropertyDescriptor.h"
#include "scene/CameraParams.h"
#include "support/RandomGeometry.h"

namespace Nuvela::Testing {

// The built-in registry for the length of a test.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override { PropertyDescriptor::registerBuiltins(false); }
    void TearDown() override { PropertyDescriptor::clearRegistry(); }
};

// A settings store whose values may leave the descriptors' ranges (as a host's may): an
// override wins over the store's defaults.
class LooseSettings : public Abstract::Settings {
public:
    PropertyValue get(int id) const override {
        std::lock_guard<std::mutex> guard(mutex_);
        auto it = overrides_.find(id);
        return it != overrides_.end() ? it->second : store_.get(id);
    }
    void set(int id, const PropertyValue& value) override {
        std::lock_guard<std::mutex> guard(mutex_);
        overrides_[id] = value;
    }
    template <class T>
    void put(int id, T value) {
        set(id, PropertyValue(value));
    }

private:
    mutable std::mutex mutex_;
    SettingsStore store_;
    std::map<int, PropertyValue> overrides_;
};

// Records stages and lines from any thread.
class StageLogger : public Abstract::Logger {
public:
    void setStage(int stage) override {
        std::lock_guard<std::mutex> guard(mutex);
        stages.push_back(stage);
    }
    void log(const String& text, int kind) override {
        std::lock_guard<std::mutex> guard(mutex);
        lines.emplace_back(text.toNarrow(), kind);
    }
    void progress(float) override {}
    bool logged(int kind) {
        std::lock_guard<std::mutex> guard(mutex);
        for (auto& l : lines)
            if (l.second == kind) return true;
        return false;
    }

    std::mutex mutex;
    std::vector<int> stages;
    std::vector<std::pair<std::string, int>> lines;
};

// A material that counts its preparations.
class PreparedMaterial : public TestMaterial {
public:
    explicit PreparedMaterial(int* counter) : TestMaterial(Rgb(1.0f, 1.0f, 1.0f), true), counter_(counter) {}
    void prepare(Abstract::Settings&) override { ++*counter_; }

private:
    int* counter_;
};

// Runs f and expects the library exception with this code and message.
template <class F>
void expectException(F&& f, int code, const std::string& message) {
    try {
        f();
        ADD_FAILURE() << "no exception, expected " << message;
    } catch (const Exception& e) {
        EXPECT_EQ(e.getCode(), code);
        EXPECT_EQ(e.getMessage().toNarrow(), message);
    }
}

// A perspective camera at (0, 0, 5) looking at the origin.
inline void lookAtOrigin(CameraParams& camera) {
    camera.setLookAt(AnimatedValue<Pos>(Pos(0.0f, 0.0f, 5.0f, 1.0f)), AnimatedValue<Pos>(Pos(0.0f, 0.0f, 0.0f, 1.0f)),
                     AnimatedValue<Dir>(Dir(0.0f, 1.0f, 0.0f)), AnimatedValue<float>(0.8f));
}

inline std::string factoryStop(int line) { return "STOP@NuvelaCore\\core\\ComponentsFactory(" + std::to_string(line) + ")"; }

} // namespace Nuvela::Testing
