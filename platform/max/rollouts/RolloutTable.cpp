/*
 * Builds dialog templates and layouts for parameter rollouts from tables of cells.
 * registerRollouts gathers the controls a block's parameters declare for a map, merges in the
 * labels, captions and extra controls of the table's cells, then registers a template and a
 * computed layout under the same dialog id. Layouter walks the cells from top to bottom with a
 * running y position, collecting cells into rows and handling columns and group boxes. The small
 * functions such as field, beside and group make the cells such a table consists of.
 */
#include "rollouts/RolloutTable.h"

#include <algorithm>

namespace Nuvela {

namespace {

using host::ControlKind;
using host::ControlTemplate;
using host::DluRect;
using host::ItemRole;

// The controls of the rollout's parameters, in block order. The template holds those the
// dialog's code makes from it; the buttons and boxes the parameter map makes itself are only
// placed.
struct OwnControls {
    std::vector<ControlTemplate> templated;
    std::vector<ControlTemplate> placedOnly;
};

OwnControls ownControls(const ParamBlockDesc2& pbd, MapID map) {
    OwnControls own;
    for (const auto& pd : pbd.paramdefs) {
        // A parameter counts when it belongs to this map, names at least one control and has a
        // user interface type; the cases below may therefore read ctrl_IDs[0].
        if (pd->maps != map || pd->ctrl_IDs.empty() || pd->ctrl_type == TYPE_NONE_UI) continue;
        switch (pd->ctrl_type) {
        case TYPE_SPINNER:
            // Ids come in pairs of edit and spinner, one pair per value; a trailing id without a
            // partner is ignored. The spinner must directly follow its edit, because resolved
            // looks for it in the next element.
            for (size_t i = 0; i + 1 < pd->ctrl_IDs.size(); i += 2) {
                own.templated.push_back({pd->ctrl_IDs[i], ControlKind::CustEdit, L""});
                own.templated.push_back({pd->ctrl_IDs[i + 1], ControlKind::Spinner, L""});
            }
            break;
        case TYPE_COLORSWATCH: own.templated.push_back({pd->ctrl_IDs[0], ControlKind::ColorSwatch, L""}); break;
        case TYPE_SINGLECHEKBOX: own.templated.push_back({pd->ctrl_IDs[0], ControlKind::CheckBox, L""}); break;
        case TYPE_INT_COMBOBOX: own.templated.push_back({pd->ctrl_IDs[0], ControlKind::ComboBox, L""}); break;
        case TYPE_RADIO:
            for (int id : pd->ctrl_IDs) own.templated.push_back({id, ControlKind::RadioButton, L""});
            break;
        case TYPE_EDITBOX: own.placedOnly.push_back({pd->ctrl_IDs[0], ControlKind::CustEdit, L""}); break;
        case TYPE_NODELISTBOX:
            // The first id is the list itself, and the remaining ids are the buttons that belong
            // to it.
            own.placedOnly.push_back({pd->ctrl_IDs[0], ControlKind::ListBox, L""});
            for (size_t i = 1; i < pd->ctrl_IDs.size(); ++i) own.placedOnly.push_back({pd->ctrl_IDs[i], ControlKind::CustButton, L""});
            break;
        default: own.placedOnly.push_back({pd->ctrl_IDs[0], ControlKind::CustButton, L""}); break;
        }
    }
    return own;
}

// Adds an extra control to a template: a parameter's own control listed again names its caption.
void addExtra(std::vector<ControlTemplate>& controls, size_t ownCount, const ControlTemplate& c) {
    // The search covers just the first ownCount entries, which are the parameters' own controls.
    // Labels and extras appended behind them are not matched, so ownCount must be taken before
    // anything is appended.
    const auto end = controls.begin() + static_cast<std::ptrdiff_t>(ownCount);
    const auto own = std::find_if(controls.begin(), end, [&c](const ControlTemplate& o) { return o.id == c.id && o.kind == c.kind; });
    if (own != end) {
        own->text = c.text;
        own->label = c.label;
    } else {
        controls.push_back(c);
    }
}

// The pointer refers into the given vector and lasts until that vector changes. With duplicate ids
// the first entry wins.
const ControlTemplate* findControl(const std::vector<ControlTemplate>& in, int id) {
    const auto at = std::find_if(in.begin(), in.end(), [id](const ControlTemplate& c) { return c.id == id; });
    return at == in.end() ? nullptr : &*at;
}

// A cell's controls with the parameters' kinds; a spinner named by its edit brings its arrows.
std::vector<ControlTemplate> resolved(const RolloutCell& cell, const std::vector<ControlTemplate>& own) {
    std::vector<ControlTemplate> out;
    for (const ControlTemplate& c : cell.controls) {
        // The kind Window stands for "look the kind up by id"; a control with another kind is
        // taken as the table gives it.
        if (c.kind != ControlKind::Window) {
            out.push_back(c);
            continue;
        }
        const ControlTemplate* found = findControl(own, c.id);
        // An id that no known control has is left out of the cell without an error.
        if (!found) continue;
        // A text given in the cell takes precedence over the control's own.
        out.push_back({c.id, found->kind, c.text.empty() ? found->text : c.text});
        // The bounds test comes before found[1] is read, as the edit may be the last element. A
        // cell should name the edit alone: naming its spinner as well would place the arrows
        // twice.
        if (found->kind == ControlKind::CustEdit && found + 1 < own.data() + own.size() && found[1].kind == ControlKind::Spinner)
            out.push_back(found[1]);
    }
    return out;
}

constexpr int kMargin = 4;
constexpr int kGroupInset = 4;
constexpr int kGroupTitle = 10;
constexpr int kGap = 2;
constexpr int kCharWidth = 4;  // a label's character in dialog units
constexpr int kLabelAbove = 9; // a label's line over its controls
constexpr int kListRow = 44;   // a row with a list box

int cellHeight(const RolloutCell& cell, const std::vector<ControlTemplate>& controls, int row) {
    // A text of 3 lines takes 3 * 8 + 4 = 28 units, whatever the table's row height is.
    if (cell.is == RolloutCell::Is::Text) return 8 * cell.lines + 4;
    if (cell.labelAbove) return row + kLabelAbove;
    for (const ControlTemplate& c : controls) {
        if (c.kind == ControlKind::ListBox) return kListRow;
    }
    return row;
}

// A text among a field's controls (a unit after it).
bool isText(const ControlTemplate& c) { return c.kind == ControlKind::Static && c.id < 0; }

// Fixed widths of the narrow controls of a field: a spinner's arrows, a check box without a caption.
int fixedWidth(const ControlTemplate& c) {
    if (c.kind == ControlKind::Spinner) return 8;
    if (c.kind == ControlKind::CheckBox && c.text.empty()) return 10;
    if (c.kind == ControlKind::CustButton && c.text.size() == 1) return 12; // "+", "-", a map's "M"
    if (isText(c)) return kCharWidth * static_cast<int>(c.text.size()) + kGap;
    // Zero marks a control that stretches; placeCell divides the remaining width among these.
    return 0;
}

// Computes one layout from a table and the known controls. Both are held by reference and must
// outlive the object, and run moves the results out of the members, so each layout needs a new
// Layouter.
class Layouter {
public:
    Layouter(const RolloutTable& table, const std::vector<ControlTemplate>& own) : table_(table), own_(own) {
        layout_.width = table.width;
    }

    host::DialogLayout run() {
        std::vector<const RolloutCell*> row;
        // Cells wait in row until one that is not marked beside begins the next row, since their
        // widths depend on how many share it.
        const auto flush = [&] {
            if (!row.empty()) placeRow(row);
            row.clear();
        };
        const auto& cells = table_.cells;
        startSection(cells.begin());
        for (auto at = cells.begin(); at != cells.end(); ++at) {
            const RolloutCell& cell = *at;
            if (cell.is == RolloutCell::Is::Group || cell.is == RolloutCell::Is::EndGroup || cell.is == RolloutCell::Is::Framed) {
                // The order matters: the waiting row belongs to the old section, endColumns moves
                // y_ below its deepest column, and the boxes close at that height. closeFramed
                // still needs the old columns_, so startSection comes last, after the new box has
                // moved y_ to where its rows begin.
                flush();
                endColumns();
                closeFramed();
                closeGroup();
                if (cell.is == RolloutCell::Is::Group) openGroup(cell.label);
                if (cell.is == RolloutCell::Is::Framed) openFramed();
                startSection(at + 1);
                continue;
            }
            if (cell.is == RolloutCell::Is::Column) {
                flush();
                // Remembers the deepest column so far before going back up to the section's top.
                // If the first column ends at 40 and the second at 28, endColumns continues at 40.
                sectionBottom_ = std::max(sectionBottom_, y_);
                y_ = sectionTop_;
                ++column_;
                continue;
            }
            if (!cell.beside) flush();
            row.push_back(&cell);
        }
        flush();
        endColumns();
        closeFramed();
        closeGroup();
        // The leftover controls use the full width, whatever columns the last section had.
        columns_ = 1;
        column_ = 0;
        // Parameter controls the table leaves out: a row each.
        for (const ControlTemplate& c : own_) {
            // Spinners are passed over because their edits bring them along. Checking placed
            // against the growing layout also keeps an id listed twice from getting two rows.
            if (c.id < 0 || c.kind == ControlKind::Static || c.kind == ControlKind::Spinner || placed(c.id)) continue;
            RolloutCell alone = control(c.id, ControlKind::Window);
            std::vector<const RolloutCell*> one {&alone};
            placeRow(one);
        }
        // The table's height is a minimum; longer content makes the dialog grow.
        layout_.height = std::max(table_.height, y_ + kMargin);
        // A box's height is known when it closes, after its rows were placed, so boxes are
        // gathered apart and put ahead of the other items here.
        std::vector<host::DialogItem> items = std::move(groups_);
        for (host::DialogItem& item : layout_.items) items.push_back(std::move(item));
        layout_.items = std::move(items);
        return std::move(layout_);
    }

private:
    bool placed(int id) const { return layout_.control(id) != nullptr; }

    // The rows up to the next group: their columns.
    void startSection(std::vector<RolloutCell>::const_iterator from) {
        // Looks ahead through the section, because placeRow divides the width by the number of
        // columns from the first row on.
        columns_ = 1;
        longest_.assign(1, 0);
        for (auto at = from; at != table_.cells.end() && at->is != RolloutCell::Is::Group && at->is != RolloutCell::Is::EndGroup &&
                             at->is != RolloutCell::Is::Framed;
             ++at) {
            if (at->is == RolloutCell::Is::Column) {
                ++columns_;
                longest_.push_back(0);
            } else if (at->is == RolloutCell::Is::Field) {
                // Labels are measured per column, so a long label in one column does not narrow
                // the controls of another.
                longest_.back() = std::max(longest_.back(), static_cast<int>(at->label.size()));
            }
        }
        column_ = 0;
        sectionTop_ = y_;
        sectionBottom_ = y_;
    }
    void endColumns() { y_ = std::max(y_, sectionBottom_); }

    void openGroup(const std::wstring& title) {
        groupTop_ = y_;
        groupTitle_ = title;
        inGroup_ = true;
        // Leaves room for the title, so the first row starts beneath it.
        y_ += kGroupTitle;
    }
    void closeGroup() {
        // Outside a group nothing happens, which lets run call this at every section end.
        if (!inGroup_) return;
        y_ += kGroupInset;
        // The inset is already in y_, so the box encloses it. With the top at 4 and rows ending at
        // 42, y_ is 46 here, the box is 42 high and the next content starts at 48.
        groups_.push_back({ItemRole::GroupBox, -1, ControlKind::Static, groupTitle_,
                           {kMargin, groupTop_, table_.width - 2 * kMargin, y_ - groupTop_}});
        y_ += kGap;
        inGroup_ = false;
    }

    // Columns framed each on their own: a box around each column of the section.
    void openFramed() {
        framed_ = true;
        framedTop_ = y_;
        y_ += kGroupInset + 2;
    }
    void closeFramed() {
        if (!framed_) return;
        y_ += kGroupInset;
        // Every box gets the height of the deepest column, since endColumns ran before.
        for (int c = 0; c < columns_; ++c)
            groups_.push_back({ItemRole::GroupBox, -1, ControlKind::Static, L"", {framedX(c), framedTop_, framedSpan(), y_ - framedTop_}});
        y_ += kGap;
        framed_ = false;
    }
    // For a width of 200 and two columns this is (200 - 8 - 2) / 2 = 95; the boxes start at 4 and
    // 101, and the second ends at 196, the right margin.
    int framedSpan() const { return (table_.width - 2 * kMargin - (columns_ - 1) * kGap) / columns_; }
    int framedX(int c) const { return kMargin + c * (framedSpan() + kGap); }

    void placeRow(const std::vector<const RolloutCell*>& row) {
        const int left = kMargin + (inGroup_ ? kGroupInset : 0);
        // Inside a frame the inset comes off both sides of the column, so a box of 95 leaves 87
        // for the row. Otherwise the width between the margins, narrowed by a group's inset, is
        // shared among the columns.
        const int span = framed_ ? framedSpan() - 2 * kGroupInset : (table_.width - 2 * left - (columns_ - 1) * kGap) / columns_;
        const int x0 = framed_ ? framedX(column_) + kGroupInset : left + column_ * (span + kGap);
        const int x1 = x0 + span;
        const int n = static_cast<int>(row.size());
        // The row must not be empty, which flush ensures. Two cells in 95 units get (95 - 2) / 2 =
        // 46 each; the odd unit stays free at the right.
        const int width = (x1 - x0 - (n - 1) * kGap) / n;
        int height = 0;
        std::vector<std::vector<ControlTemplate>> controls;
        for (const RolloutCell* cell : row) {
            controls.push_back(resolved(*cell, own_));
            // Resolved before anything is placed, because the tallest cell sets the height of the
            // whole row.
            height = std::max(height, cellHeight(*cell, controls.back(), table_.rowHeight));
        }
        for (int i = 0; i < n; ++i) placeCell(*row[static_cast<size_t>(i)], controls[static_cast<size_t>(i)], x0 + i * (width + kGap), width, height);
        y_ += height;
    }

    void placeCell(const RolloutCell& cell, const std::vector<ControlTemplate>& controls, int x, int width, int height) {
        // A blank cell has already taken its share of the row's width, which keeps its neighbours
        // in line.
        if (cell.is == RolloutCell::Is::Blank) return;
        if (cell.is == RolloutCell::Is::Text) {
            addText(cell.labelId, cell.label, {x, y_ + 2, width, 8 * cell.lines});
            return;
        }
        int left = x;
        int top = y_;
        if (cell.labelAbove) {
            addText(cell.labelId, cell.label, {x, y_ + 1, width, 8}, !cell.dimmed);
            top += kLabelAbove;
        } else if (!cell.label.empty()) {
            // Half the cell, or as much as the column's longest label needs while the controls
            // keep a third: the column's controls line up.
            const int needed = kCharWidth * longest_[static_cast<size_t>(column_)];
            // In a cell 95 wide, a longest label of 10 characters needs 40, so half the cell, 47,
            // applies and the label gets 45. One of 20 characters needs 80 but is capped at 63,
            // leaving 61 after the gap.
            const int labelWidth = std::min(std::max(width / 2, needed), width * 2 / 3) - kGap;
            addText(cell.labelId, cell.label, {x, y_ + 3, labelWidth, 8}, !cell.dimmed);
            left = x + labelWidth + kGap;
        }
        const int right = x + width;
        int fixed = 0, shared = 0;
        for (const ControlTemplate& c : controls) {
            const int w = fixedWidth(c);
            fixed += w;
            if (w == 0) ++shared;
        }
        const int gaps = static_cast<int>(controls.size()) - 1;
        // An edit with its spinner in 48 units: 8 are fixed and 2 go to the gap, so the edit gets
        // 38. Without a stretching control the division is skipped.
        const int each = shared ? (right - left - fixed - gaps * kGap) / shared : 0;
        for (const ControlTemplate& c : controls) {
            const int w = fixedWidth(c) ? fixedWidth(c) : each;
            // A list takes the row's height; the others keep a line's.
            const int h = c.kind == ControlKind::ListBox ? height - 2 : std::min(height - 2, table_.rowHeight - 2);
            if (isText(c)) {
                addText(-1, c.text, {left, top + 3, w, 8});
            } else {
                // The item's text stays empty, as the caption of a control with an id is kept in
                // the dialog template.
                layout_.items.push_back({ItemRole::Control, c.id, c.kind, L"", {left, top + 1, w, h}});
            }
            left += w + kGap;
        }
    }

    void addText(int id, const std::wstring& text, DluRect rect, bool enabled = true) {
        // A text with an id is a control of the template, where registerRollouts has put its
        // wording. One without an id carries its text and enabled state in the layout item.
        if (id >= 0) {
            layout_.items.push_back({ItemRole::Control, id, ControlKind::Static, L"", rect});
        } else {
            layout_.items.push_back({ItemRole::Label, -1, ControlKind::Static, text, rect, enabled});
        }
    }

    const RolloutTable& table_;
    const std::vector<ControlTemplate>& own_;
    host::DialogLayout layout_;
    std::vector<host::DialogItem> groups_;
    // Top edge of the next row; placeRow advances it once all cells of a row are placed.
    int y_ = kMargin;
    int columns_ = 1, column_ = 0;
    std::vector<int> longest_ {0}; // the longest label of each column of the section, in characters
    int sectionTop_ = kMargin, sectionBottom_ = kMargin;
    int groupTop_ = 0;
    std::wstring groupTitle_;
    bool inGroup_ = false;
    bool framed_ = false;
    int framedTop_ = 0;
};

} // namespace

int RolloutCell::id() const { return controls.empty() ? -1 : controls.front().id; }

// Finds a spinner the cell lists with that kind, not one that resolved would add to an edit. The
// answer for none is 0, whereas id gives -1.
int RolloutCell::spinnerId() const {
    for (const ControlTemplate& c : controls) {
        if (c.kind == ControlKind::Spinner) return c.id;
    }
    return 0;
}

// The kind is left open as Window, to be taken from the parameter's control with this id.
RolloutCell field(const wchar_t* label, int id) { return field(label, {{id, ControlKind::Window, L""}}); }

RolloutCell field(const wchar_t* label, std::vector<ControlTemplate> controls, int labelId) {
    RolloutCell cell;
    cell.label = label;
    cell.labelId = labelId;
    cell.controls = std::move(controls);
    return cell;
}

// The text is not a label beside the control but replaces the control's own caption when the
// template is built.
RolloutCell caption(int id, const wchar_t* text) { return field(L"", {{id, ControlKind::Window, text}}); }
RolloutCell control(int id, ControlKind kind, const wchar_t* text) { return field(L"", {{id, kind, text}}); }

namespace {
RolloutCell cellOf(RolloutCell::Is is, const wchar_t* label = L"", int id = -1) {
    RolloutCell cell;
    cell.is = is;
    cell.label = label;
    cell.labelId = id;
    return cell;
}
} // namespace

RolloutCell text(const wchar_t* text, int id, int lines) {
    RolloutCell cell = cellOf(RolloutCell::Is::Text, text, id);
    cell.lines = lines;
    return cell;
}

RolloutCell blank() { return cellOf(RolloutCell::Is::Blank); }
RolloutCell group(const wchar_t* title, int id) { return cellOf(RolloutCell::Is::Group, title, id); }
RolloutCell endGroup() { return cellOf(RolloutCell::Is::EndGroup); }
RolloutCell column() { return cellOf(RolloutCell::Is::Column); }
RolloutCell framedColumns() { return cellOf(RolloutCell::Is::Framed); }

// Takes and returns the cell by value, so it can be wrapped around other cell functions such as
// labelAbove.
RolloutCell beside(RolloutCell cell) {
    cell.beside = true;
    return cell;
}

RolloutCell labelAbove(RolloutCell cell) {
    cell.labelAbove = true;
    return cell;
}

host::DialogLayout layoutRollout(const RolloutTable& table, const std::vector<ControlTemplate>& own) {
    return Layouter(table, own).run();
}

void nameBlock(HINSTANCE module, ParamBlockDesc2& pbd, const wchar_t* name) {
    // The string's id: one of the module's block names, by the block's first dialog.
    constexpr StringResID kBlockNames = 20000;
    // An id already set is kept. Otherwise a first dialog with template 101 gives 20101, and a
    // block without rollouts gives 20000.
    if (!pbd.local_name) pbd.local_name = kBlockNames + (pbd.rollouts.empty() ? 0 : pbd.rollouts.front().dlg_template);
    host::setString(module, pbd.local_name, name);
}

void registerRollouts(HINSTANCE module, ParamBlockDesc2& pbd, const wchar_t* name, const std::map<MapID, RolloutTable>& tables) {
    nameBlock(module, pbd, name);
    for (const auto& rollout : pbd.rollouts) {
        const auto table = tables.find(rollout.map_id);
        // A rollout without a table gets neither template nor layout here.
        if (table == tables.end()) continue;
        OwnControls own = ownControls(pbd, rollout.map_id);
        // Two lists grow side by side: controls becomes the template, while all also holds the
        // controls that are just placed and serves for lookups and the layout.
        std::vector<ControlTemplate> controls = own.templated;
        const size_t ownCount = controls.size();
        std::vector<ControlTemplate> all = own.templated;
        all.insert(all.end(), own.placedOnly.begin(), own.placedOnly.end());
        for (const RolloutCell& cell : table->second.cells) {
            if (!cell.label.empty()) controls.push_back({cell.labelId, ControlKind::Static, cell.label});
            for (const ControlTemplate& c : cell.controls) {
                if (c.kind != ControlKind::Window) {
                    addExtra(controls, ownCount, c);
                    // Added to the lookup list too, so that later cells can refer to this control
                    // by its id alone.
                    all.push_back(c);
                } else if (!c.text.empty()) {
                    // Captions need the control's real kind, since addExtra matches on id and kind
                    // together. The pointer stays valid because addExtra changes controls and not
                    // all.
                    if (const ControlTemplate* kind = findControl(all, c.id)) addExtra(controls, ownCount, {c.id, kind->kind, c.text});
                }
            }
        }
        host::registerDialogTemplate(module, rollout.dlg_template, std::move(controls));
        host::registerDialogLayout(module, rollout.dlg_template, layoutRollout(table->second, all));
    }
}

} // namespace Nuvela
