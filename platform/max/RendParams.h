#pragma once
// Render Setup's renderer tab: a column of rollouts (tab rollup pages) ordered by category,
// then by the order of adding, added and removed by page id, with each page's open state.
// Also the material/map browser, answered from a queue on a headless host.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "MaxWin.h"
#include "MaxTypes.h"

class MtlBase;

constexpr DWORD APPENDROLL_CLOSED_PAGE = 0x0001;

class IRendParams {
public:
    virtual ~IRendParams() = default;
    virtual TimeValue GetTime() = 0;
    // Creates the page's dialog from its template under the tab and sends it WM_INITDIALOG
    // with param; closed when flags has APPENDROLL_CLOSED_PAGE.
    virtual HWND AddTabRollupPage(const Class_ID& id, HINSTANCE hInst, int dialogId, DLGPROC proc, const MCHAR* title,
                                  LPARAM param, DWORD flags, int category) = 0;
    // Destroys the page of that id whose dialog is hwnd.
    virtual void DeleteTabRollupPage(const Class_ID& id, HWND hwnd) = 0;
    // Pages in the column's order.
    virtual int GetNumPanels() = 0;
    virtual HWND GetPanelDlg(int index) = 0;
    virtual BOOL IsPanelOpen(int index) = 0;
    virtual void SetPanelOpen(int index, BOOL open) = 0;
};

namespace host {

// The renderer's tab of Render Setup ("Nuvela Settings" as the renderer names it).
class RenderSetupRollups : public IRendParams {
public:
    struct Page {
        Class_ID id;
        HWND dialog = nullptr;
        std::wstring title;
        int category = 0;
        long sequence = 0;
        bool open = true;
    };

    RenderSetupRollups();
    ~RenderSetupRollups() override;
    RenderSetupRollups(const RenderSetupRollups&) = delete;
    RenderSetupRollups& operator=(const RenderSetupRollups&) = delete;

    TimeValue GetTime() override;
    HWND AddTabRollupPage(const Class_ID& id, HINSTANCE hInst, int dialogId, DLGPROC proc, const MCHAR* title, LPARAM param,
                          DWORD flags, int category) override;
    void DeleteTabRollupPage(const Class_ID& id, HWND hwnd) override;
    int GetNumPanels() override { return static_cast<int>(pages_.size()); }
    HWND GetPanelDlg(int index) override;
    BOOL IsPanelOpen(int index) override;
    void SetPanelOpen(int index, BOOL open) override;

    // A page over a dialog made elsewhere (a parameter map's rollout), which stays its
    // maker's: removing the page leaves the dialog.
    void addDialogPage(const Class_ID& id, HWND dialog, const std::wstring& title, int category, bool open = true);
    void removeDialogPage(HWND dialog);

    // The pages in order; the page whose caption is title (null when none).
    const std::vector<Page>& pages() const { return pages_; }
    std::vector<std::wstring> titles() const;
    const Page* page(const std::wstring& title) const;
    HWND window() const { return window_; }

    // What the host does when a user's action has been handled and its message loop idles:
    // the idle work set here (the views redraw), then the posted messages and pending paints
    // are delivered, so that the rollouts' procedures apply what they apply on paint.
    void setIdle(std::function<void()> idle) { idle_ = std::move(idle); }
    void settle();
    // An action whose outcome came with the messages and could not be done: the reason is
    // kept until taken (empty when none).
    void refuse(const std::wstring& why) {
        if (refused_.empty()) refused_ = why;
    }
    std::wstring takeRefusal() { return std::exchange(refused_, std::wstring()); }
    // What refuses a scripted action before it is played on the rollouts as they are then
    // (empty: nothing); the reason, empty when the action may be played.
    void setActionCheck(std::function<std::wstring(const RenderSetupRollups&, const std::wstring& rollout, int control,
                                                   const std::wstring& value, bool hasValue)> check) {
        check_ = std::move(check);
    }
    std::wstring checkAction(const std::wstring& rollout, int control, const std::wstring& value, bool hasValue) const {
        return check_ ? check_(*this, rollout, control, value, hasValue) : std::wstring();
    }

private:
    std::vector<Page> pages_; // kept sorted by (category, sequence)
    std::function<void()> idle_;
    std::function<std::wstring(const RenderSetupRollups&, const std::wstring&, int, const std::wstring&, bool)> check_;
    std::wstring refused_;
    long nextSequence_ = 0;
    HWND window_ = nullptr;
};

// The material/map browser. The next queued answer is the user's choice: a map or material,
// null for the "none" entry, nullopt for Cancel; with no answer queued the browser is cancelled.
void queueBrowserChoice(std::optional<MtlBase*> choice);
void clearBrowserChoices();
// Flags of every browser opened so far, oldest first.
std::vector<DWORD> browserCalls();

} // namespace host

// Answers the chosen material or map (null for none); cancel is set when the user cancelled.
MtlBase* DoMaterialBrowseDlg(HWND parent, DWORD flags, BOOL& newMat, BOOL& cancel);
