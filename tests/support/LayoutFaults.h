#pragma once
// Faults of a rollout as a window shows it: a label without a control beside it on its row (or
// below it, as a column's head; or right before it, as a unit), items that overlap or cross a group box, items outside the
// rollout's width, and controls that show other texts, items or colours than the model's.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include "window/SwatchCtrl.h"
#include <wx/radiobut.h>
#include <wx/scrolwin.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "CustomControls.h"
#include "MaxWin.h"

namespace support {

inline std::string narrowed(const std::wstring& w) { return std::string(w.begin(), w.end()); }

// One line per fault of the rollout's window body (GUI thread); positions are the content's
// when the body scrolls. Labels for which standsAlone answers true may stand alone.
inline std::vector<std::string> layoutFaults(wxWindow* body, int width, HWND rollout,
                                             const std::function<bool(const std::wstring&)>& standsAlone) {
    std::vector<std::string> faults;
    auto* scrolled = dynamic_cast<wxScrolledWindow*>(body);
    struct Shown {
        wxWindow* w;
        wxRect r;
    };
    std::vector<Shown> boxes, labels, controls;
    for (wxWindow* child : body->GetChildren()) {
        if (!child->IsShown()) continue;
        const wxRect r(scrolled ? scrolled->CalcUnscrolledPosition(child->GetPosition()) : child->GetPosition(), child->GetSize());
        if (dynamic_cast<wxStaticBox*>(child)) {
            boxes.push_back({child, r});
        } else if (dynamic_cast<wxStaticText*>(child) && child->GetId() < 0) {
            labels.push_back({child, r});
        } else {
            controls.push_back({child, r});
        }
        const std::string name = narrowed(child->GetLabel().ToStdWstring()) + " (" + std::to_string(child->GetId()) + ")";
        if (r.x < 0 || r.GetRight() >= width) faults.push_back(name + " lies outside the rollout's width");
        if (r.width <= 0 || r.height <= 0) faults.push_back(name + " has no size");
    }
    // Each label has a control right of it on its row, or heads the column below it.
    for (const Shown& l : labels) {
        const std::wstring text = l.w->GetLabel().ToStdWstring();
        if (standsAlone(text)) continue;
        const int middle = l.r.y + l.r.height / 2;
        // Its control after it on its row, or right before it (a unit after its field).
        const bool beside = std::any_of(controls.begin(), controls.end(), [&](const Shown& c) {
            const bool onRow = c.r.y <= middle && c.r.GetBottom() >= middle;
            return onRow && (c.r.x >= l.r.GetRight() - 1 || (c.r.GetRight() <= l.r.x + 1 && c.r.GetRight() >= l.r.x - l.r.height));
        });
        const bool heads = std::any_of(controls.begin(), controls.end(), [&](const Shown& c) {
            return c.r.y >= l.r.GetBottom() && c.r.y <= l.r.GetBottom() + l.r.height && c.r.x < l.r.GetRight() && c.r.GetRight() > l.r.x;
        });
        if (!beside && !heads) faults.push_back("label \"" + narrowed(text) + "\" has no control beside it");
    }
    // Nothing overlaps; a group box holds a control wholly or not at all.
    std::vector<Shown> items = labels;
    items.insert(items.end(), controls.begin(), controls.end());
    for (size_t i = 0; i < items.size(); ++i) {
        for (size_t j = i + 1; j < items.size(); ++j) {
            if (items[i].r.Intersects(items[j].r))
                faults.push_back(narrowed(items[i].w->GetLabel().ToStdWstring()) + " (" + std::to_string(items[i].w->GetId()) + ") overlaps " +
                                 narrowed(items[j].w->GetLabel().ToStdWstring()) + " (" + std::to_string(items[j].w->GetId()) + ")");
        }
        for (const Shown& b : boxes) {
            if (b.r.Intersects(items[i].r) && !b.r.Contains(items[i].r))
                faults.push_back(narrowed(items[i].w->GetLabel().ToStdWstring()) + " crosses group \"" + narrowed(b.w->GetLabel().ToStdWstring()) + "\"");
        }
    }
    for (size_t i = 0; i < boxes.size(); ++i)
        for (size_t j = i + 1; j < boxes.size(); ++j)
            if (boxes[i].r.Intersects(boxes[j].r)) faults.push_back("group \"" + narrowed(boxes[i].w->GetLabel().ToStdWstring()) + "\" overlaps another");
    // The controls show what the code gave them.
    for (const Shown& c : controls) {
        const int id = c.w->GetId();
        host::Window* model = rollout->child(id);
        if (!model) continue;
        const std::string name = "control " + std::to_string(id);
        if (auto* choice = dynamic_cast<wxChoice*>(c.w)) {
            const std::wstring want = model->selection >= 0 && model->selection < static_cast<int>(model->items.size())
                                          ? model->items[static_cast<size_t>(model->selection)].first
                                          : std::wstring();
            if (choice->GetStringSelection().ToStdWstring() != want) faults.push_back(name + " does not show its current item");
        } else if (model->kind == host::ControlKind::ColorSwatch) {
            const AColor a = host::customState(model).color;
            auto* picker = dynamic_cast<host::SwatchCtrl*>(c.w);
            const wxColour shown = picker ? picker->GetColour() : c.w->GetBackgroundColour();
            const auto near = [](unsigned char v, float want) { return std::abs(v - std::clamp(want, 0.f, 1.f) * 255.f) < 1.5f; };
            if (!near(shown.Red(), a.r) || !near(shown.Green(), a.g) || !near(shown.Blue(), a.b)) faults.push_back(name + " does not show its colour");
        }
        auto* box = dynamic_cast<wxCheckBox*>(c.w);
        auto* radio = dynamic_cast<wxRadioButton*>(c.w);
        if ((box && box->GetValue() != (model->check != 0)) || (radio && radio->GetValue() != (model->check != 0)))
            faults.push_back(name + (model->check ? " shows unchecked" : " shows checked") + ", the model's is not");
        const bool captioned = dynamic_cast<wxButton*>(c.w) || box || radio || dynamic_cast<wxStaticText*>(c.w);
        if (captioned && c.w->GetLabel().ToStdWstring() != model->text)
            faults.push_back(name + " shows \"" + narrowed(c.w->GetLabel().ToStdWstring()) + "\", set was \"" + narrowed(model->text) + "\"");
    }
    return faults;
}

// One line per control of body whose text is wider than the control shows it: a label's text,
// a check box's, radio button's or button's caption beside its mark and frame, a field's or
// spin field's value beside its frame and buttons, a list's current item beside its arrow.
inline std::vector<std::string> cutTexts(wxWindow* body) {
    std::vector<std::string> faults;
    for (wxWindow* c : body->GetChildren()) {
        if (!c->IsShown() || dynamic_cast<wxStaticBox*>(c)) continue;
        wxString text;
        int need = 0;
        if (dynamic_cast<wxStaticText*>(c)) {
            text = c->GetLabel();
            for (const wxString& line : wxSplit(text, '\n', '\0')) need = std::max(need, c->GetTextExtent(line).x);
        } else if (dynamic_cast<wxCheckBox*>(c) || dynamic_cast<wxRadioButton*>(c) || dynamic_cast<wxButton*>(c)) {
            text = c->GetLabel();
            need = text.empty() ? 0 : c->GetBestSize().x;
        } else if (auto* spin = dynamic_cast<wxSpinCtrlDouble*>(c)) {
            // Its best size holds one character beside its buttons.
            text = wxString::Format("%.*f", static_cast<int>(spin->GetDigits()), spin->GetValue());
            need = c->GetBestSize().x - c->GetTextExtent("0").x + c->GetTextExtent(text).x;
        } else if (auto* choice = dynamic_cast<wxChoice*>(c)) {
            text = choice->GetStringSelection();
            int widest = 0;
            for (const wxString& item : choice->GetStrings()) widest = std::max(widest, c->GetTextExtent(item).x);
            need = text.empty() ? 0 : c->GetBestSize().x - widest + c->GetTextExtent(text).x;
        } else if (auto* field = dynamic_cast<wxTextCtrl*>(c); field && !field->IsMultiLine()) {
            text = field->GetValue();
            need = text.empty() ? 0 : c->GetTextExtent(text).x + 18; // its frame and padding
        }
        if (need > c->GetSize().x)
            faults.push_back("\"" + text.utf8_string() + "\" (" + std::to_string(c->GetId()) + ") needs " + std::to_string(need) +
                             " pixels, shown in " + std::to_string(c->GetSize().x));
    }
    return faults;
}

} // namespace support
