/*
 * Turns a block's parameter definitions into dialog templates, one for each rollout. Controls are
 * first derived from the parameters mapped to the rollout, then merged with the caller's extra
 * controls, and the finished list is handed to the host layer under the rollout's template id.
 */
#include "SunObject/RolloutTemplates.h"

#include <algorithm>

namespace Nuvela {

void registerRolloutTemplates(HINSTANCE module, const ParamBlockDesc2& pbd,
                              const std::map<MapID, std::vector<host::ControlTemplate>>& extra) {
    for (const auto& rollout : pbd.rollouts) {
        std::vector<host::ControlTemplate> controls;
        for (const auto& pd : pbd.paramdefs) {
            // Skipping parameters without control ids here is what allows ctrl_IDs[0] to be read
            // below.
            if (pd->maps != rollout.map_id || pd->ctrl_IDs.empty() || pd->ctrl_type == TYPE_NONE_UI) {
                continue;
            }
            switch (pd->ctrl_type) {
            case TYPE_SPINNER:
                // A spinner must bring two ids, edit box first: the sun's intensity yields a
                // CustEdit 5750 and a Spinner 5752.
                controls.push_back({pd->ctrl_IDs[0], host::ControlKind::CustEdit, L""});
                controls.push_back({pd->ctrl_IDs[1], host::ControlKind::Spinner, L""});
                break;
            case TYPE_COLORSWATCH: controls.push_back({pd->ctrl_IDs[0], host::ControlKind::ColorSwatch, L""}); break;
            case TYPE_SINGLECHEKBOX: controls.push_back({pd->ctrl_IDs[0], host::ControlKind::CheckBox, L""}); break;
            case TYPE_INT_COMBOBOX: controls.push_back({pd->ctrl_IDs[0], host::ControlKind::ComboBox, L""}); break;
            case TYPE_RADIO:
                for (int id : pd->ctrl_IDs) {
                    controls.push_back({id, host::ControlKind::RadioButton, L""});
                }
                break;
            default: break;
            }
        }
        const auto more = extra.find(rollout.map_id);
        if (more != extra.end()) {
            // Fixed before anything is appended, so extras are matched against parameter controls
            // only and never against each other.
            const size_t ownCount = controls.size();
            for (const host::ControlTemplate& c : more->second) {
                // A parameter's own control listed again names its caption.
                const auto end = controls.begin() + static_cast<std::ptrdiff_t>(ownCount);
                // The end iterator is rebuilt on each pass because push_back may reallocate. A
                // label with id -1 matches nothing, as no parameter yields a Static control, and
                // is appended.
                const auto own = std::find_if(controls.begin(), end,
                                              [&c](const host::ControlTemplate& o) { return o.id == c.id && o.kind == c.kind; });
                if (own != end) {
                    own->text = c.text;
                    own->label = c.label;
                } else {
                    controls.push_back(c);
                }
            }
        }
        host::registerDialogTemplate(module, rollout.dlg_template, std::move(controls));
    }
}

} // namespace Nuvela
