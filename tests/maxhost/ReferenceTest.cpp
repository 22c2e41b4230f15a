/*
 * Checks the links between reference makers and their targets: who is notified and in what order,
 * when a target deletes itself, and how clones and walks treat shared objects. The tests build
 * small graphs with ReplaceReference, send messages or delete nodes, and read the outcome from the
 * messages each Thing recorded and from a counter of live objects that must end at zero. The last
 * two tests instead keep a plain vector as a model of one target's dependents and compare the real
 * list with it after many additions and removals.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "HostTestSupport.h"

using hosttest::Thing;

namespace {

// Counts the recorded messages that match both sender and kind; each comparison adds 0 or 1.
int countFrom(const Thing& t, RefTargetHandle from, RefMessage msg) {
    int n = 0;
    for (const auto& r : t.received) {
        n += r.from == from && r.msg == msg;
    }
    return n;
}

TEST(References, NotifyDependentsReachesEveryDependentOnce) {
    int live = 0;
    auto* target = new Thing(0, &live);
    std::vector<Thing*> makers;
    for (int i = 0; i < 5; ++i) {
        makers.push_back(new Thing(2, &live));
        ASSERT_EQ(makers.back()->ReplaceReference(0, target), REF_SUCCEED);
    }
    // One maker holds two references to the target: still notified once.
    ASSERT_EQ(makers[2]->ReplaceReference(1, target), REF_SUCCEED);
    // NumDependents counts references, not makers: five makers with one each plus the second one
    // of makers[2] make 6, while each maker still gets a single message below.
    EXPECT_EQ(target->NumDependents(), 6);
    target->NotifyDependents(FOREVER, PART_GEOM, REFMSG_CHANGE);
    for (Thing* m : makers) {
        EXPECT_EQ(countFrom(*m, target, REFMSG_CHANGE), 1);
        EXPECT_EQ(m->received.back().part, PART_GEOM);
    }
    for (Thing* m : makers) {
        m->DeleteMe();
    }
    // The target lost its last dependent and deleted itself.
    EXPECT_EQ(live, 0);
}

TEST(References, MessagesPropagateUntilStopped) {
    int live = 0;
    auto* leaf = new Thing(0, &live);
    auto* middle = new Thing(1, &live);
    auto* top = new Thing(1, &live);
    auto* side = new Thing(1, &live);
    // Builds leaf <- middle <- top and side, so a message from leaf reaches the upper two only if
    // middle passes it on.
    middle->ReplaceReference(0, leaf);
    top->ReplaceReference(0, middle);
    side->ReplaceReference(0, middle);
    leaf->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    // The sender seen at the top is middle, not leaf: a maker that passes a message on does so in
    // its own name.
    EXPECT_EQ(countFrom(*top, middle, REFMSG_CHANGE), 1);
    EXPECT_EQ(countFrom(*side, middle, REFMSG_CHANGE), 1);
    middle->stop = true;
    leaf->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    // Still 1 from the first round, because middle heard the second message but did not pass it
    // on.
    EXPECT_EQ(countFrom(*top, middle, REFMSG_CHANGE), 1);
    // Without propagation only direct dependents hear it.
    middle->stop = false;
    leaf->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE, NOTIFY_ALL, FALSE);
    EXPECT_EQ(countFrom(*top, middle, REFMSG_CHANGE), 1);
    // Middle heard all three rounds: the propagated one, the one it stopped and the direct one.
    EXPECT_EQ(countFrom(*middle, leaf, REFMSG_CHANGE), 3);
    {
        // Only the last switch is on. While this object lives the message does not even reach
        // middle, so its count stays at 3 below; the inner block ends the suspension.
        SuspendAll suspend(FALSE, FALSE, FALSE, FALSE, FALSE, FALSE, TRUE);
        leaf->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    }
    EXPECT_EQ(countFrom(*middle, leaf, REFMSG_CHANGE), 3);
    // Middle is still held by side after this. Deleting side then frees middle, which in turn
    // frees leaf, so no explicit delete is needed for either.
    top->DeleteMe();
    side->DeleteMe();
    EXPECT_EQ(live, 0);
}

TEST(References, DeletingATargetNotifiesAndClears) {
    int live = 0;
    auto* target = new Thing(0, &live);
    auto* a = new Thing(2, &live);
    auto* b = new Thing(1, &live);
    a->ReplaceReference(0, target);
    a->ReplaceReference(1, target);
    b->ReplaceReference(0, target);
    // Deletes a target that still has dependents. Each maker hears of it once, even a with its two
    // references, and the slots are cleared so that no maker keeps a dangling pointer.
    target->DeleteMe();
    EXPECT_EQ(live, 2);
    EXPECT_EQ(countFrom(*a, target, REFMSG_TARGET_DELETED), 1);
    EXPECT_EQ(countFrom(*b, target, REFMSG_TARGET_DELETED), 1);
    EXPECT_EQ(a->GetReference(0), nullptr);
    EXPECT_EQ(a->GetReference(1), nullptr);
    EXPECT_EQ(b->GetReference(0), nullptr);
    EXPECT_TRUE(a->heldTargets().empty());
    a->DeleteMe();
    b->DeleteMe();
    EXPECT_EQ(live, 0);
}

TEST(References, ReplacingAndReleasingDeletesUnreferencedTargets) {
    int live = 0;
    auto* holder = new Thing(1, &live);
    auto* first = new Thing(0, &live);
    auto* second = new Thing(0, &live);
    holder->ReplaceReference(0, first);
    // Of the three objects alive before this call, holder and second remain.
    holder->ReplaceReference(0, second); // first has no dependent left
    EXPECT_EQ(live, 2);
    holder->ReplaceReference(0, second); // same target: nothing happens
    EXPECT_EQ(second->NumDependents(), 1);
    // Keeping the old target alive on request.
    auto* third = new Thing(0, &live);
    // FALSE stops the release from deleting second although its last dependent goes, so holder,
    // second and third are alive. The test then has to delete second itself.
    holder->ReplaceReference(0, third, FALSE);
    EXPECT_EQ(live, 3);
    second->DeleteMe();
    // A maker deleted with plain delete still releases what it holds.
    delete holder;
    EXPECT_EQ(live, 0);
}

TEST(References, LoopsAreRefused) {
    int live = 0;
    auto* a = new Thing(1, &live);
    auto* b = new Thing(1, &live);
    ASSERT_EQ(a->ReplaceReference(0, b), REF_SUCCEED);
    // Taking a as a target would close the cycle a -> b -> a.
    EXPECT_EQ(b->ReplaceReference(0, a), REF_FAIL);
    EXPECT_EQ(a->ReplaceReference(0, a), REF_FAIL);
    // Fails for another reason than the two above: a has a single slot, so index 5 is out of
    // range.
    EXPECT_EQ(a->ReplaceReference(5, b), REF_FAIL);
    a->DeleteMe();
    EXPECT_EQ(live, 0);
}

TEST(References, CloneKeepsSharedSubObjectsShared) {
    int live = 0;
    auto* shared = new Thing(0, &live);
    shared->tag = 7;
    auto* left = new Thing(1, &live);
    auto* right = new Thing(1, &live);
    auto* root = new Thing(2, &live);
    left->ReplaceReference(0, shared);
    right->ReplaceReference(0, shared);
    root->ReplaceReference(0, left);
    root->ReplaceReference(1, right);
    auto* copy = static_cast<Thing*>(CloneRefHierarchy(root));
    ASSERT_NE(copy, nullptr);
    // Four originals and four copies. A clone that copied shared once for each path to it would
    // give 9.
    EXPECT_EQ(live, 8);
    auto* cl = static_cast<Thing*>(copy->GetReference(0));
    auto* cr = static_cast<Thing*>(copy->GetReference(1));
    ASSERT_NE(cl, left);
    ASSERT_NE(cr, right);
    EXPECT_EQ(cl->GetReference(0), cr->GetReference(0));
    EXPECT_NE(cl->GetReference(0), shared);
    EXPECT_EQ(static_cast<Thing*>(cl->GetReference(0))->tag, 7);
    root->DeleteMe();
    // Deleting the original root takes its whole graph along and leaves the four copies, which
    // shows that no copy refers to an original.
    EXPECT_EQ(live, 4);
    copy->DeleteMe();
    EXPECT_EQ(live, 0);
}

TEST(References, EnumRefHierarchyVisitsEachMakerOnce) {
    int live = 0;
    auto* shared = new Thing(0, &live);
    auto* a = new Thing(1, &live);
    auto* b = new Thing(1, &live);
    auto* root = new Thing(2, &live);
    a->ReplaceReference(0, shared);
    b->ReplaceReference(0, shared);
    root->ReplaceReference(0, a);
    root->ReplaceReference(1, b);
    struct Counter : RefEnumProc {
        std::vector<ReferenceMaker*> seen;
        ReferenceMaker* skip = nullptr;
        int proc(ReferenceMaker* rm) override {
            seen.push_back(rm);
            // Skipping a maker leaves out the walk below it, not the visit to the maker itself, so
            // a is still listed when it is the one skipped.
            return rm == skip ? REF_ENUM_SKIP : REF_ENUM_CONTINUE;
        }
    } counter;
    root->EnumRefHierarchy(counter);
    EXPECT_EQ(counter.seen.size(), 4u);
    counter.seen.clear();
    counter.skip = a;
    root->EnumRefHierarchy(counter);
    EXPECT_EQ(counter.seen.size(), 4u); // shared is still reached through b
    counter.seen.clear();
    counter.skip = nullptr;
    // With the last argument false a maker is listed for each path that leads to it: root, a and b
    // once and shared twice, 5 in all.
    root->EnumRefHierarchy(counter, true, true, true, false);
    EXPECT_EQ(counter.seen.size(), 5u);
    root->DeleteMe();
    EXPECT_EQ(live, 0);
}

} // namespace

namespace {

// A maker that notes the order in which notifications reach it among others.
class Listener : public hosttest::Thing {
public:
    // Has three slots and keeps a reference to the caller's vector, which therefore has to outlive
    // the listener.
    Listener(std::vector<ReferenceMaker*>& order) : Thing(3), order_(order) {}
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override {
        order_.push_back(this);
        return REF_SUCCEED;
    }

private:
    std::vector<ReferenceMaker*>& order_;
};

// Long lists of dependents, grown and shrunk in every order (oldest first, newest first, at
// random, makers holding several references): the dependents listed and notified stay in the
// order they came, one entry per reference, a removal taking the maker's newest entry.
TEST(References, DependentsKeepTheirOrderThroughAnyRemovals) {
    std::vector<ReferenceMaker*> order;
    auto* target = new hosttest::Thing();
    // Holds one reference for the whole test, so the target does not delete itself when the
    // listeners drop theirs. It was added first and stays the first entry of the model.
    host::ReferenceHolder keeper;
    keeper.hold(target);
    std::vector<ReferenceMaker*> model {&keeper};
    std::vector<std::unique_ptr<Listener>> makers;
    for (int i = 0; i < 400; ++i) makers.push_back(std::make_unique<Listener>(order));
    uint32_t seed = 12345;
    // A small generator with a fixed seed, so each run repeats the same sequence. The
    // multiplication wraps at 32 bits, and the shift drops the low bits, which repeat soonest in
    // such a generator. The result lies in 0 to n - 1, and n must not be 0.
    const auto next = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    // Does nothing on a filled slot, so the model gains an entry only when the target does. The
    // ASSERT leaves just the lambda, not the test.
    const auto add = [&](Listener* m, int slot) {
        if (m->GetReference(slot)) return;
        ASSERT_EQ(m->ReplaceReference(slot, target), REF_SUCCEED);
        model.push_back(m);
    };
    const auto remove = [&](Listener* m, int slot) {
        if (!m->GetReference(slot)) return;
        ASSERT_EQ(m->ReplaceReference(slot, nullptr), REF_SUCCEED);
        // Finds the newest entry from the back and turns it into a forward iterator; base() points
        // one past the element, hence the step first. With {keeper, A, B, A}, removing A leaves
        // {keeper, A, B}. The guard above ensures that m is in the model, without which the step
        // would run past the end.
        model.erase(std::next(std::find(model.rbegin(), model.rend(), m)).base());
    };
    const auto check = [&](const char* phase) {
        SCOPED_TRACE(phase);
        ASSERT_EQ(target->NumDependents(), static_cast<int>(model.size()));
        const std::vector<ReferenceMaker*> listed(target->dependents().begin(), target->dependents().end());
        ASSERT_EQ(listed, model);
        order.clear();
        target->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
        std::vector<ReferenceMaker*> once;
        for (ReferenceMaker* m : model) {
            // A maker is notified once, at the place of its oldest entry: {keeper, A, B, A} gives
            // {A, B}. The keeper is left out because it is no Listener and writes nothing to
            // order.
            if (m != &keeper && std::find(once.begin(), once.end(), m) == once.end()) once.push_back(m);
        }
        ASSERT_EQ(order, once);
    };
    for (auto& m : makers) add(m.get(), 0);
    check("grown in order");
    // Oldest first, with every third maker taking a second and third reference meanwhile.
    for (size_t i = 0; i < makers.size(); ++i) {
        // At i = 0 maker 399 fills slot 1 and maker 0 fills slot 2, then maker 0 empties slot 0.
        // It is the newer entry that must go, although the slot emptied was filled first.
        if (i % 3 == 0) {
            add(makers[makers.size() - 1 - i].get(), 1);
            add(makers[i].get(), 2);
        }
        remove(makers[i].get(), 0);
        if (i % 50 == 0) check("oldest first");
    }
    // The 134 values of i divisible by 3 added two references each and every slot 0 was emptied,
    // so 268 entries remain besides the keeper.
    check("oldest first, done");
    // Runs four stretches of 1500 rounds. In the first and third, three draws out of four add a
    // reference; in the other two, three out of four remove one. A draw that hits a slot already
    // in the wanted state changes nothing.
    for (int round = 0; round < 6000; ++round) {
        Listener* m = makers[next(static_cast<uint32_t>(makers.size()))].get();
        const int slot = static_cast<int>(next(3));
        // Growing, then shrinking below a short list, then growing again.
        const bool grow = (round / 1500) % 2 == 0 ? next(4) != 0 : next(4) == 0;
        if (grow) add(m, slot);
        else remove(m, slot);
        if (round % 250 == 0) check("at random");
    }
    check("at random, done");
    // Newest first to empty.
    while (model.size() > 1) {
        // The loop stops while the keeper is alone at the front, so the last entry is a Listener
        // and the cast holds.
        auto* m = static_cast<Listener*>(model.back());
        for (int slot = 2; slot >= 0; --slot) {
            if (m->GetReference(slot) == target) {
                // The newest entry of a maker holding several references is the one a removal
                // takes, whichever slot lets go.
                remove(m, slot);
                break;
            }
        }
    }
    check("emptied");
    keeper.releaseAll({});
}

// A list just past a short one: its first removal leaves a hole without an index, its second
// closes the hole and may leave a short list.
TEST(References, ALongListLosingItsFirstDependentsKeepsTheRest) {
    for (const size_t n : {33u, 34u, 80u}) {
        SCOPED_TRACE(n);
        auto* target = new hosttest::Thing();
        host::ReferenceHolder keeper;
        keeper.hold(target);
        std::vector<std::unique_ptr<host::ReferenceHolder>> makers;
        std::vector<ReferenceMaker*> model {&keeper};
        for (size_t i = 0; i < n; ++i) {
            makers.push_back(std::make_unique<host::ReferenceHolder>());
            makers.back()->hold(target);
            model.push_back(makers.back().get());
        }
        const auto listed = [&] { return std::vector<ReferenceMaker*>(target->dependents().begin(), target->dependents().end()); };
        // The four positions differ for each n, for example 0, 32, 16 and 1 for 33, so no maker is
        // released twice. They index makers, which sit one place later in the list because of the
        // keeper.
        for (const size_t gone : {size_t(0), n - 1, n / 2, size_t(1)}) {
            makers[gone]->releaseAll({target});
            model.erase(std::find(model.begin(), model.end(), makers[gone].get()));
            ASSERT_EQ(listed(), model) << gone;
            ASSERT_EQ(target->NumDependents(), static_cast<int>(model.size()));
        }
        keeper.releaseAll({});
        // The model still counts the keeper, hence the 1 taken off: for n = 33 it has 34 - 4 = 30
        // entries and the target 29 dependents.
        EXPECT_EQ(target->NumDependents(), static_cast<int>(model.size()) - 1);
        makers.clear();
    }
}

} // namespace
