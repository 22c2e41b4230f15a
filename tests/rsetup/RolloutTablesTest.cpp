// The rollouts' tables as the module registers them, against a golden list: every template
// control, its binding, list items and tooltip, and every item of the window layout.
#include <sstream>

#include "DialogLayout.h"
#include "RenderSetupFixture.h"
#include "support/GoldenFile.h"

namespace rsetup {
namespace {

// A null text is written as an empty string. The backslash is escaped along with the rest so that
// two different texts can't look alike: a newline comes out as \n, while a backslash followed by
// the letter n comes out as \\n. Each record also stays on its own line this way.
std::string quoted(const wchar_t* text) {
    std::string out = "\"";
    for (const char c : String(text ? text : L"").toNarrow()) {
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default: out += c;
        }
    }
    return out + "\"";
}

// Position first, then size: x 7, y 10, width 50 and height 14 give "7,10 50x14".
std::string rect(const host::DluRect& r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) + "x" + std::to_string(r.h);
}

const char* role(host::ItemRole r) {
    return r == host::ItemRole::Control ? "control" : r == host::ItemRole::Label ? "label" : "group";
}

// Nothing is sorted here: rollouts, controls, cells and items are written in the order the tables
// hold them, so reordering entries changes the text as surely as editing one.
std::string tablesText() {
    std::ostringstream out;
    for (const RolloutLayout& r : rolloutLayouts()) {
        out << "rollout " << r.key << " dialog " << r.dialogId << " category " << r.category << " " << quoted(r.caption) << " "
            << r.table.width << "x" << r.table.height << "\n";
        // The template, in creation order.
        HWND dlg = host::createDialog(nullptr, r.dialogId, nullptr, nullptr, 0);
        for (const auto& c : dlg->children) {
            out << "  template " << c->id << " " << String(host::controlKindName(c->kind)).toNarrow() << " " << quoted(c->text.c_str())
                << " label " << quoted(c->label.c_str()) << "\n";
        }
        // The loop above reads the controls through dlg, so the dialog may go only after it.
        DestroyWindow(dlg);
        // The bindings, in binding order.
        for (const RolloutCell& cell : r.table.cells) {
            // A cell with no controls gets no bind line, and its list items are left out with it.
            if (cell.controls.empty()) continue;
            out << "  bind " << cell.id() << " spinner " << cell.spinnerId() << " setting " << cell.setting << " scale " << cell.scale
                << (cell.worldUnits ? " world" : "") << " tooltip " << quoted(cell.tooltip) << "\n";
            for (const ListItem& item : cell.items) {
                out << "    item " << item.value << " " << quoted(item.text) << "\n";
            }
        }
        // The window layout, in creation (tab) order.
        const auto layout = host::dialogLayout(nullptr, r.dialogId);
        out << "  layout " << layout->width << "x" << layout->height << "\n";
        for (const host::DialogItem& item : layout->items) {
            out << "    " << role(item.role) << " " << item.id << " " << String(host::controlKindName(item.kind)).toNarrow() << " "
                << quoted(item.text.c_str()) << " " << rect(item.rect) << (item.enabled ? "" : " dimmed") << "\n";
        }
    }
    return out.str();
}

TEST_F(RenderSetupTest, RolloutTablesMatchTheGoldenList) {
    const std::string path = std::string(RSETUP_GOLDEN_DIR) + "/rollout-tables.txt";
    // Built once, so the text handed to the golden file helper and the text compared with its
    // answer are the same.
    const std::string made = tablesText();
    EXPECT_EQ(golden::readOrUpdate(path, made), made) << path << golden::STALE;
}

} // namespace
} // namespace rsetup
