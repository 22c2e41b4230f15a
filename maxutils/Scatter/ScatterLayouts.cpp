// The scatter object's rollout templates: the controls of each rollout and their places.
#include <vector>

#include "Scatter/Scatter.h"
#include "rollouts/RolloutTable.h"

namespace Nuvela {

// Builds the cell lists of the two longer rollouts first, then registers all four rollouts with
// the scatter's parameter block description in one call. The numeric ids tie the cells to their
// controls.
void registerScatterDialogs(HINSTANCE module) {
    using host::ControlKind;
    // A range group: its column heads, then a row per axis of the minimum's and the maximum's spinners.
    const auto range = [](std::vector<RolloutCell>& cells, const wchar_t* title, int minEdit, int maxEdit, bool heads) {
        cells.push_back(group(title));
        if (heads) {
            // Fills the place above the axis labels, so that the two heads stand over the spinner
            // columns.
            cells.push_back(blank());
            cells.push_back(beside(text(L"From:")));
            cells.push_back(beside(text(L"To:")));
        }
        for (int k = 0; k < 3; ++k) {
            const wchar_t* const axes[] = {L"X:", L"Y:", L"Z:"};
            cells.push_back(text(axes[k]));
            // Control ids advance by 4 per axis. For Rotation the minimum's edits are 5628, 5632,
            // 5636 and the maximum's 5640, 5644, 5648, so the two runs meet without overlapping.
            cells.push_back(beside(field(L"", minEdit + 4 * k)));
            cells.push_back(beside(field(L"", maxEdit + 4 * k)));
        }
    };
    std::vector<RolloutCell> transformations;
    range(transformations, L"Rotation", 5628, 5640, true);
    // Closes the Rotation group before the align check box, which is not one of its ranges.
    transformations.push_back(endGroup());
    transformations.push_back(caption(SCATTER_ALIGN_CHECK, L"Align frame to normal"));
    range(transformations, L"Translation", 5684, 5696, true);
    // Written out instead of calling range(), because the uniform row has to come before the axis
    // rows inside the same group.
    transformations.push_back(group(L"Scale"));
    transformations.push_back(text(L"Uni:"));
    transformations.push_back(beside(field(L"", 5652)));
    transformations.push_back(beside(field(L"", 5668)));
    for (int k = 0; k < 3; ++k) {
        const wchar_t* const axes[] = {L"X:", L"Y:", L"Z:"};
        transformations.push_back(text(axes[k]));
        // The axis ids follow the uniform ones: 5656, 5660, 5664 after 5652 for the minimum, and
        // 5672, 5676, 5680 after 5668 for the maximum.
        transformations.push_back(beside(field(L"", 5656 + 4 * k)));
        transformations.push_back(beside(field(L"", 5672 + 4 * k)));
    }
    // A node list: its caption, the list, its buttons below it.
    const auto nodeList = [](std::vector<RolloutCell>& cells, const wchar_t* title, int list, int add, int remove, int pick) {
        // Only the add button starts a new row; remove and pick are placed beside it. Both lists
        // of the rollout share this arrangement, with their own ids.
        cells.push_back(text(title));
        cells.push_back(control(list, ControlKind::ListBox));
        cells.push_back(control(add, ControlKind::CustButton, L"+"));
        cells.push_back(beside(control(remove, ControlKind::CustButton, L"-")));
        cells.push_back(beside(control(pick, ControlKind::CustButton, L"[...]")));
    };
    std::vector<RolloutCell> objects;
    nodeList(objects, L"Distribution objects:", SCATTER_DISTRIBUTION_LIST, SCATTER_DISTRIBUTION_ADD, SCATTER_DISTRIBUTION_REMOVE,
             SCATTER_DISTRIBUTION_PICK);
    // The edit and its spinner are named one by one here, where the other fields pass a single id.
    // The field follows the distribution list, as the frequency field follows the scattered one.
    objects.push_back(field(L"Density:", {{SCATTER_DENSITY_EDIT, ControlKind::CustEdit, L""}, {SCATTER_DENSITY_SPINNER, ControlKind::Spinner, L""}}));
    nodeList(objects, L"Scattered objects:", SCATTER_SCATTERED_LIST, SCATTER_SCATTERED_ADD, SCATTER_SCATTERED_REMOVE, SCATTER_SCATTERED_PICK);
    objects.push_back(field(L"Frequency:", {{SCATTER_FREQUENCY_EDIT, ControlKind::CustEdit, L""}, {SCATTER_FREQUENCY_SPINNER, ControlKind::Spinner, L""}}));
    // The two lists must be complete by now, as they are handed over inside the table. The
    // Scattering and Display rollouts are short enough to be written in place.
    registerRollouts(module, scatterPbDesc(), L"Paramblock for NuvelaScatter",
                     {{SCATTER_OBJECTS_ROLLOUT, {107, 0, objects}},
                      {SCATTER_SCATTERING_ROLLOUT,
                       {107, 0, {field(L"Scatter type:", 5620), field(L"Instances:", 5608), field(L"Rand generator:", 5614), field(L"Seed:", 5616)}}},
                      {SCATTER_TRANSFORMATIONS_ROLLOUT, {107, 0, transformations}},
                      {SCATTER_DISPLAY_ROLLOUT,
                       {107,
                        0,
                        {field(L"Previz type:", 5612), field(L"Displayed [%]:", 5624), caption(SCATTER_INTERACTIVE_CHECK, L"Update on ref changes"),
                         control(SCATTER_UPDATE_BUTTON, ControlKind::CustButton, L"Update"), field(L"Icon size:", 5604)}}}});
}

} // namespace Nuvela
