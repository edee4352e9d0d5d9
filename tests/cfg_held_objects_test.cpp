// The manager's held objects as readers without a lock see them: every
// category found once it is put, a change seen by every look-up that starts
// after it returned, and the replaced object let go exactly when the writer
// releases what it retired. Races are ThreadSanitizer's to report (the CI
// step runs this under it), uses after free AddressSanitizer's.

#include "cfg/HeldObjects.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>
#include <boost/weak_ptr.hpp>

#include "support/CfgMgrFixture.h"

namespace {

using Vela::HeldObjects;
using Vela::u64;
using vela_test::As;
using vela_test::Recipe;
using vela_test::TestCfg;
typedef boost::shared_ptr<Vela::CfgData> Ptr;

Ptr NewObject(u64 category, u64 generation = 0) {
    auto object = boost::make_shared<TestCfg>(category, Recipe{});
    object->value = std::to_wstring(generation);
    return object;
}

u64 GenerationOf(const Ptr& object) {
    return std::stoull(As(object).value);
}

TEST(HeldObjects, FindsEveryCategoryPutAndNoOther) {
    constexpr u64 kMax = std::numeric_limits<u64>::max();
    // Small and consecutive ones, and ones that differ only in high bits.
    std::vector<u64> categories = {0, kMax, kMax - 1, u64{1} << 63, u64{1} << 32};
    for (u64 category = 1; category <= 3000; ++category) {
        categories.push_back(category * (category % 2 == 0 ? 1 : u64{1} << 20));
    }
    HeldObjects held;
    std::vector<Ptr> objects;
    for (u64 category : categories) {
        EXPECT_FALSE(held.Get(category));
        objects.push_back(NewObject(category));
        held.Put(category, objects.back());
    }
    for (size_t i = 0; i < categories.size(); ++i) {
        ASSERT_EQ(held.Get(categories[i]), objects[i]) << categories[i];
        ASSERT_EQ(held.Find(categories[i]), objects[i]) << categories[i];
    }
    for (u64 missing : {u64{3}, u64{3001}, kMax - 2, u64{6} << 20}) {
        EXPECT_FALSE(held.Get(missing)) << missing;
        EXPECT_FALSE(held.Find(missing)) << missing;
    }
    u64 previous = 0;
    size_t visited = 0;
    held.ForEach([&](u64 category, const Ptr& object) {
        EXPECT_TRUE(visited == 0 || category > previous);
        EXPECT_EQ(object->GetCategory(), category);
        previous = category;
        ++visited;
    });
    EXPECT_EQ(visited, categories.size());
}

TEST(HeldObjects, TheOldObjectGoesWhenTheRetiredAreReleased) {
    struct Case {
        const char* what;
        void (*change)(HeldObjects& held);
        bool stillHeld;
    };
    const Case cases[] = {
        {"Put", [](HeldObjects& held) { held.Put(1, NewObject(1)); }, true},
        {"Remove", [](HeldObjects& held) { held.Remove(1); }, false},
        {"RemoveAll", [](HeldObjects& held) { held.RemoveAll(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HeldObjects held;
        held.Put(2, NewObject(2));
        Ptr old = NewObject(1);
        held.Put(1, old);
        const boost::weak_ptr<Vela::CfgData> watch(old);
        old.reset();
        c.change(held);
        EXPECT_NE(held.Get(1), watch.lock());
        EXPECT_EQ(static_cast<bool>(held.Get(1)), c.stillHeld);
        Vela::RetiredObjects retired = held.TakeRetired();
        EXPECT_FALSE(watch.expired()) << "the retired reference is the manager's until released";
        retired.Release();
        EXPECT_TRUE(watch.expired());

        // An outside holder keeps it; nothing else does.
        Ptr kept = NewObject(2);
        held.Put(2, kept);
        held.TakeRetired().Release();
        const boost::weak_ptr<Vela::CfgData> watchKept(kept);
        held.Remove(2);
        held.TakeRetired().Release();
        EXPECT_FALSE(watchKept.expired());
        kept.reset();
        EXPECT_TRUE(watchKept.expired());
    }
}

TEST(HeldObjects, RemovedCategoriesCanBeHeldAgain) {
    HeldObjects held;
    held.Put(7, NewObject(7, 1));
    held.Remove(7);
    EXPECT_FALSE(held.Get(7));
    EXPECT_FALSE(held.Find(7));
    held.Put(7, NewObject(7, 2));
    EXPECT_EQ(GenerationOf(held.Get(7)), 2u);
    held.RemoveAll();
    held.Put(7, NewObject(7, 3));
    EXPECT_EQ(GenerationOf(held.Find(7)), 3u);
    size_t visited = 0;
    held.ForEach([&](u64, const Ptr&) { ++visited; });
    EXPECT_EQ(visited, 1u);
}

// One writer replacing and removing objects, and growing the table, while
// readers look up: a reader gets the object of its category, never an older
// one than the writer had finished putting when the look-up began.
TEST(HeldObjects, ReadersSeeEveryFinishedChange) {
    constexpr u64 kHot = 4;
    constexpr int kReaders = 4;
    constexpr u64 kSteps = 6000;
    const int aliveBefore = TestCfg::Alive();
    HeldObjects held;
    std::atomic<u64> finished[kHot + 1] = {};  // the last step done per category
    std::atomic<bool> done{false};
    std::atomic<int> faults{0};

    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r) {
        readers.emplace_back([&, r] {
            std::mt19937 random(r);
            while (!done) {
                const u64 category = 1 + random() % kHot;
                const u64 before = finished[category].load();
                const Ptr object = held.Get(category);
                if (object &&
                    (object->GetCategory() != category || GenerationOf(object) < before)) {
                    ++faults;
                }
            }
        });
    }
    std::mt19937 random(99);
    u64 grown = 1000;
    for (u64 step = 1; step <= kSteps; ++step) {
        const u64 category = 1 + random() % kHot;
        const unsigned kind = random() % 8;
        if (kind == 0) {
            // New places, and now and then a new table.
            held.Put(grown, NewObject(grown));
            ++grown;
        } else {
            if (kind == 1) {
                held.Remove(category);
            } else {
                held.Put(category, NewObject(category, step));
            }
            finished[category].store(step);
        }
        held.TakeRetired().Release();
    }
    done = true;
    for (auto& reader : readers) {
        reader.join();
    }
    EXPECT_EQ(faults, 0);
    held.RemoveAll();
    held.TakeRetired().Release();
    EXPECT_EQ(TestCfg::Alive(), aliveBefore) << "no reference outlives its release";
}

}  // namespace
