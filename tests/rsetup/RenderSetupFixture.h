/*
 * Gives each test a fresh parameter block with a settings store on it, a temporary data folder,
 * and rollout services replaced by recorders. A test fills the store with set(), calls open() to
 * build the dialog on that store, works its controls through the helpers, then checks get() or the
 * recorded calls. The canned answers are read when a service is called, so a test may change them
 * while the dialog is open. TearDown takes things apart from the dialog down to the block, as each
 * part uses the ones below it.
 */
#pragma once
// A renderer's settings store on its own NuvelaPb block, Render Setup's renderer tab and the
// rollout templates, all headless.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <unistd.h>
#include <string>

#include "CustomControls.h"
#include "INode.h"
#include "Interface.h"
#include "ModalDialog.h"
#include "Mtl.h"
#include "ParamBlock2.h"
#include "RendParams.h"
#include "SceneFile.h"
#include "settings/PropertyDescriptor.h"
#include "settings/SettingIds.h"
#include "settings/MaxSettings.h"
#include "settings/PluginSettings.h"
#include "ui/NuvelaRendParamDlg.h"
#include "ui/RolloutServices.h"
#include "ui/Rollouts.h"

namespace rsetup {

using namespace Nuvela;

// DeleteThis deletes the object, so it must be created with new. The second number of its Class_ID
// tells it from TestMtl.
class TestMap : public Texmap {
public:
    explicit TestMap(const wchar_t* name) { SetName(name); }
    Class_ID ClassID() override { return Class_ID(0x7E57, 1); }
    void DeleteThis() override { delete this; }
};

class TestMtl : public Mtl {
public:
    explicit TestMtl(const wchar_t* name) { SetName(name); }
    Class_ID ClassID() override { return Class_ID(0x7E57, 2); }
    void DeleteThis() override { delete this; }
};

// Holds references on maps and materials, as a scene's users would.
class Keeper : public ReferenceMaker {
public:
    // The references are released here because the virtual calls still reach this class and refs_
    // still exists; in the base destructor neither would hold.
    ~Keeper() override { DeleteAllRefsFromMe(); }
    void keep(ReferenceTarget* t) {
        // The empty slot comes first, so that the index passed on lies within NumRefs().
        refs_.push_back(nullptr);
        ReplaceReference(static_cast<int>(refs_.size()) - 1, t);
    }
    void drop(ReferenceTarget* t) {
        // Clears every slot holding t, also when it was kept twice. The slots themselves stay, so
        // the other references keep their indices.
        for (size_t i = 0; i < refs_.size(); ++i)
            if (refs_[i] == t) ReplaceReference(static_cast<int>(i), nullptr);
    }
    int NumRefs() override { return static_cast<int>(refs_.size()); }
    RefTargetHandle GetReference(int i) override { return refs_[static_cast<size_t>(i)]; }
    void SetReference(int i, RefTargetHandle t) override { refs_[static_cast<size_t>(i)] = t; }

private:
    std::vector<ReferenceTarget*> refs_;
};

class RenderSetupTest : public ::testing::Test {
protected:
    void SetUp() override {
        PropertyDescriptor::registerBuiltins(false);
        registerPluginSettings(false);
        desc = std::make_unique<ParamBlockDesc2>(NuvelaPb::BLOCK_ID, L"NuvelaPb", NuvelaPb::LOCAL_NAME, nullptr, NuvelaPb::FLAGS,
                                                 NuvelaPb::VERSION, 0);
        // The parameters have to be in the descriptor before a block is created from it.
        NuvelaPb::addParams(*desc);
        block = CreateParameterBlock2(desc.get(), nullptr);
        store.setParamBlock(block);
        // The process id keeps test processes running side by side out of each other's folder.
        folder = std::filesystem::temp_directory_path() / ("nuvela_rsetup_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        MaxSettings::setDataFolder(String(folder.string() + "/"));
        registerRolloutTemplates(nullptr);
        setDevelopmentLists(false);
        NuvelaRendParamDlg::resetOpenFlags();
        // Set back to the defaults first, so a service not replaced below carries nothing over
        // from an earlier test.
        resetRolloutServices();
        RolloutServices& s = rolloutServices();
        s.chooseFile = [this](bool save, const std::wstring&, const std::wstring& pattern, std::wstring& path) {
            fileDialogs.push_back((save ? L"save " : L"open ") + pattern);
            // An empty chosenFile plays a user who cancels the dialog; the request is logged
            // before that either way.
            if (chosenFile.empty()) return false;
            path = chosenFile;
            return true;
        };
        s.findNodes = [this] { return foundNodes; };
        s.renderRunning = [this] { return rendering; };
        s.dumpVfb = [this](const std::wstring& f) { calls.push_back(L"dump " + f); return dumpAnswer; };
        s.loadAndResume = [this](const std::wstring& f) { calls.push_back(L"load " + f); return 0; };
        s.resumeRender = [this] { calls.push_back(L"resume"); return 0; };
        s.renderElements = [this](bool aa) { calls.push_back(aa ? L"elements aa" : L"elements"); return 0; };
        s.remapShownImage = [this](const Abstract::Settings&) { ++remaps; };
        // Keeps the stamp's text as it is at the moment of the call, so later changes to the
        // setting don't alter the record.
        s.applyRenderStamp = [this](const Abstract::Settings& st) { stamps.push_back(st.get(SettingId::RENDER_STAMP).getString().toWide()); };
        s.showFrameWindow = [this] { calls.push_back(L"show vfb"); };
        host::clearMessageBoxes();
        host::clearBrowserChoices();
    }
    void TearDown() override {
        // The dialog was given a raw pointer to the rollups and has to go before them.
        dialog.reset();
        rollups.reset();
        keeper.reset();
        // The store lets go of the block before the block is deleted.
        store.setParamBlock(nullptr);
        block->DeleteThis();
        // The services capture this fixture, so they must not outlive it.
        resetRolloutServices();
        MaxSettings::setDataFolder(String());
        std::filesystem::remove_all(folder);
    }

    void set(int id, const PropertyValue& v) { store.set(id, v); }
    PropertyValue get(int id) { return store.get(id); }

    // Builds the dialog anew, dropping an open one before its rollups are replaced. The reference
    // holds until the next open() or close().
    NuvelaRendParamDlg& open() {
        dialog.reset();
        rollups = std::make_unique<host::RenderSetupRollups>();
        dialog = std::make_unique<NuvelaRendParamDlg>(rollups.get(), 0, store, nullptr);
        return *dialog;
    }
    void close() {
        dialog.reset();
        rollups.reset();
    }
    // Needs an open dialog; gives null for a rollout it doesn't show.
    HWND win(int key) {
        Abstract::Tab* t = dialog->rollout(key);
        return t ? t->window : nullptr;
    }
    HWND ctl(int key, int id) { return GetDlgItem(win(key), id); }
    ISpinnerControl* spinner(int key, int id) { return GetISpinner(ctl(key, id)); }
    // Sends the click message straight to the rollout's window, while click() goes through the
    // host's button.
    void command(int key, int id) { SendMessage(win(key), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
    void click(int key, int id) { host::clickButton(win(key), id); }
    // Selects the list item with that value, as a user would.
    void choose(int key, int id, int value) {
        HWND list = ctl(key, id);
        // The value is the one stored with the item, not its position, so it is turned into an
        // index first. A value no item has fails the test and selects nothing.
        for (int i = 0; i < static_cast<int>(list->items.size()); ++i) {
            if (list->items[static_cast<size_t>(i)].second == value) {
                host::selectComboItem(win(key), id, i);
                return;
            }
        }
        ADD_FAILURE() << "no item " << value << " in list " << id;
    }
    std::vector<std::wstring> titles() { return rollups->titles(); }

    std::unique_ptr<ParamBlockDesc2> desc;
    IParamBlock2* block = nullptr;
    MaxSettings store;
    std::unique_ptr<Keeper> keeper = std::make_unique<Keeper>();
    std::unique_ptr<host::RenderSetupRollups> rollups;
    std::unique_ptr<NuvelaRendParamDlg> dialog;

    std::filesystem::path folder;
    std::wstring chosenFile;
    // All recorded services but the file dialogs, remaps and stamps share calls, so their order
    // can be checked too.
    std::vector<std::wstring> fileDialogs, calls;
    std::vector<std::pair<std::wstring, std::wstring>> foundNodes;
    bool rendering = false;
    int dumpAnswer = 0;
    int remaps = 0;
    std::vector<std::wstring> stamps;
};

} // namespace rsetup
