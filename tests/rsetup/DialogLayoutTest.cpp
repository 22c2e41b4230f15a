// The rollouts' dialog templates as a window places them: every control of every rollout has a
// place inside its template, and nothing a user reads or clicks lies over something else.
#include <sstream>

#include "DialogLayout.h"
#include "RenderSetupFixture.h"

namespace rsetup {
namespace {

std::string describe(const host::DialogItem& item) {
    std::ostringstream out;
    out << (item.role == host::ItemRole::Control ? "control " + std::to_string(item.id) : "\"" + String(item.text).toNarrow() + "\"")
        << " at " << item.rect.x << "," << item.rect.y << " " << item.rect.w << "x" << item.rect.h;
    return out.str();
}

TEST_F(RenderSetupTest, EveryRolloutControlHasAPlaceAndNothingOverlaps) {
    ASSERT_FALSE(rolloutLayouts().empty());
    for (const RolloutLayout& rollout : rolloutLayouts()) {
        SCOPED_TRACE("rollout " + String(rollout.caption).toNarrow());
        const auto layout = host::dialogLayout(nullptr, rollout.dialogId);
        ASSERT_NE(layout, nullptr);
        EXPECT_GT(layout->width, 0);
        EXPECT_GT(layout->height, 0);

        // Every control of the template the model is made from is placed once.
        HWND dlg = host::createDialog(nullptr, rollout.dialogId, nullptr, nullptr, 0);
        for (const auto& c : dlg->children) {
            int places = 0;
            for (const host::DialogItem& item : layout->items) places += item.role == host::ItemRole::Control && item.id == c->id;
            EXPECT_EQ(places, 1) << "control " << c->id;
        }
        for (const host::DialogItem& item : layout->items) {
            if (item.role == host::ItemRole::Control) {
                EXPECT_NE(dlg->child(item.id), nullptr) << describe(item);
            }
        }
        DestroyWindow(dlg);

        std::vector<const host::DialogItem*> boxes, shown;
        for (const host::DialogItem& item : layout->items) {
            EXPECT_TRUE(host::inside(item.rect, layout->width, layout->height)) << describe(item);
            (item.role == host::ItemRole::GroupBox ? boxes : shown).push_back(&item);
        }
        // Controls and labels: none over another, none across a group box's edge.
        for (size_t a = 0; a < shown.size(); ++a) {
            for (size_t b = a + 1; b < shown.size(); ++b) {
                EXPECT_FALSE(host::overlaps(shown[a]->rect, shown[b]->rect)) << describe(*shown[a]) << " and " << describe(*shown[b]);
            }
            for (const host::DialogItem* box : boxes) {
                const host::DluRect& r = shown[a]->rect;
                const host::DluRect& g = box->rect;
                const bool within = r.x >= g.x && r.y >= g.y && r.x + r.w <= g.x + g.w && r.y + r.h <= g.y + g.h;
                EXPECT_TRUE(within || !host::overlaps(r, g)) << describe(*shown[a]) << " across " << describe(*box);
            }
        }
        for (size_t a = 0; a < boxes.size(); ++a) {
            for (size_t b = a + 1; b < boxes.size(); ++b) {
                EXPECT_FALSE(host::overlaps(boxes[a]->rect, boxes[b]->rect)) << describe(*boxes[a]) << " and " << describe(*boxes[b]);
            }
        }
    }
}

} // namespace
} // namespace rsetup
