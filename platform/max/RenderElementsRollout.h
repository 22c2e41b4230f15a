#pragma once
// The "Render Elements" rollout of Render Setup: the scene's render elements listed, added,
// removed, renamed and switched on or off; the chosen element's own rollouts follow it as
// pages of the same rollups. Changes act on the scene's element manager at once, as the host's
// Render Setup does.
#include <memory>
#include <vector>

#include "MaxWin.h"

class IParamMap2;
class IRenderElement;
class Renderer;

namespace host {

class RenderSetupRollups;

namespace ElementsUi {
inline constexpr int DIALOG = 1300;
inline constexpr int ELEMENT_LIST = 1301;  // combo box: the scene's elements, the chosen one edited
inline constexpr int CLASS_LIST = 1302;    // combo box: the classes an element can be added of
inline constexpr int ADD_BUTTON = 1303;
inline constexpr int DELETE_BUTTON = 1304;
inline constexpr int ENABLE_CHECK = 1305;
inline constexpr int NAME_EDIT = 1306;
inline constexpr int ELEMENT_LABEL = 1310, CLASS_LABEL = 1311, NAME_LABEL = 1312;
inline constexpr int SUMMARY = 1313;  // the elements' names, as a line of text
} // namespace ElementsUi

class RenderElementsRollout {
public:
    // Adds the rollout (last) to the rollups; the classes offered are the public render
    // element classes that renderer renders.
    RenderElementsRollout(RenderSetupRollups& rollups, Renderer* renderer);
    ~RenderElementsRollout();
    RenderElementsRollout(const RenderElementsRollout&) = delete;
    RenderElementsRollout& operator=(const RenderElementsRollout&) = delete;

    HWND dialog() const { return dialog_; }
    // The element being edited (null when none).
    IRenderElement* current() const { return current_; }

private:
    static INT_PTR proc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void command(int id, WORD code);
    void fill();
    void edit(IRenderElement* element);
    void closeMaps();

    RenderSetupRollups& rollups_;
    Renderer* renderer_;
    HWND dialog_ = nullptr;
    IRenderElement* current_ = nullptr;
    std::vector<IRenderElement*> shown_;     // the list's elements, in its order
    std::vector<IParamMap2*> maps_;          // the current element's rollouts
    bool filling_ = false;
};

} // namespace host
