/*
 * Tests the factory that maps a category to the creator making its objects. A creator goes in
 * through AddCreator, and the count, the category at an index, the existence check and new objects
 * all follow from which creators were accepted. An accepted creator belongs to the factory, which
 * deletes it when it is destroyed itself; a refused one remains with the caller. The vector passed
 * to the creators receives their categories as they are destroyed, which makes ownership visible.
 */
#include <vela/cfg/CfgDataFactory.h>

#include <limits>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "support/CfgMgrFixture.h"

namespace {

using Vela::CfgDataFactory;
using Vela::u64;
using vela_test::Recipe;
using vela_test::TestCreator;

constexpr u64 kLast = std::numeric_limits<u64>::max();

TEST(CfgDataFactory, EmptyFactoryKnowsNothing) {
    CfgDataFactory factory;
    EXPECT_EQ(factory.GetCategoryCount(), 0u);
    for (u64 category : {u64{0}, u64{1}, kLast}) {
        EXPECT_EQ(factory.IsExistCategory(category), 0);
        EXPECT_EQ(factory.NewCfgData(category), nullptr);
    }
    EXPECT_EQ(factory.GetCategory(0), 0u);
    EXPECT_EQ(factory.AddCreator(nullptr), 0);
    EXPECT_EQ(factory.GetCategoryCount(), 0u);
}

TEST(CfgDataFactory, ListsCategoriesInRegistrationOrderAndDeletesCreatorsAscending) {
    std::vector<u64> destroyed;
    {
        CfgDataFactory factory;
        for (u64 category : {5, 2, 9}) {
            ASSERT_EQ(factory.AddCreator(new TestCreator(category, Recipe{}, &destroyed)), 1);
        }
        EXPECT_EQ(factory.GetCategoryCount(), 3u);
        EXPECT_EQ(factory.GetCategory(0), 5u);
        EXPECT_EQ(factory.GetCategory(1), 2u);
        EXPECT_EQ(factory.GetCategory(2), 9u);
        // Three creators fill indices 0 to 2, so 3 and the largest u64 are past the end and give
        // 0.
        EXPECT_EQ(factory.GetCategory(3), 0u);
        EXPECT_EQ(factory.GetCategory(kLast), 0u);
        EXPECT_EQ(factory.IsExistCategory(2), 1);
        EXPECT_EQ(factory.IsExistCategory(3), 0);
        EXPECT_TRUE(destroyed.empty());
    }
    EXPECT_EQ(destroyed, (std::vector<u64>{2, 5, 9}));
}

TEST(CfgDataFactory, RefusedCreatorsStayTheCallers) {
    std::vector<u64> destroyed;
    auto second = std::make_unique<TestCreator>(2, Recipe{L"second"}, &destroyed);
    auto* first = new TestCreator(2, Recipe{L"first"}, &destroyed);
    {
        CfgDataFactory factory;
        ASSERT_EQ(factory.AddCreator(first), 1);
        EXPECT_EQ(factory.AddCreator(second.get()), 0);
        EXPECT_EQ(factory.GetCategoryCount(), 1u);

        std::unique_ptr<Vela::CfgData> made(factory.NewCfgData(2));
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(dynamic_cast<vela_test::TestCfg&>(*made).recipe.fileName, L"first");

        // The same creator again, now answering a free category.
        first->category = 7;
        // Accepting it would put one pointer under two categories and delete it twice when the
        // factory goes.
        EXPECT_EQ(factory.AddCreator(first), 0);
        EXPECT_EQ(factory.GetCategoryCount(), 1u);
        EXPECT_EQ(factory.IsExistCategory(7), 0);
    }
    // The 7 is the category the first creator had when it was deleted; the second is absent
    // because its unique_ptr still holds it.
    EXPECT_EQ(destroyed, std::vector<u64>{7});
}

TEST(CfgDataFactory, NewCfgDataAsksTheCreatorEveryTime) {
    CfgDataFactory factory;
    auto* creator = new TestCreator(2, Recipe{});
    ASSERT_EQ(factory.AddCreator(creator), 1);

    std::unique_ptr<Vela::CfgData> a(factory.NewCfgData(2));
    std::unique_ptr<Vela::CfgData> b(factory.NewCfgData(2));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->GetCategory(), 2u);

    creator->givesNull = true;
    EXPECT_EQ(factory.NewCfgData(2), nullptr);
    EXPECT_EQ(factory.NewCfgData(3), nullptr);
}

TEST(CfgDataFactory, CategoryZeroIsAnOrdinaryCategory) {
    CfgDataFactory factory;
    ASSERT_EQ(factory.AddCreator(new TestCreator(4, Recipe{})), 1);
    ASSERT_EQ(factory.AddCreator(new TestCreator(0, Recipe{})), 1);
    TestCreator duplicate(0, Recipe{});
    // This creator lives on the stack, so the refusal also keeps the factory from deleting it.
    EXPECT_EQ(factory.AddCreator(&duplicate), 0);
    EXPECT_EQ(factory.IsExistCategory(0), 1);
    EXPECT_EQ(factory.GetCategory(1), 0u);
    // Index 1 holds category 0 and index 2 is past the end, yet both give 0; only the count of 2
    // tells them apart.
    EXPECT_EQ(factory.GetCategory(2), 0u);
    EXPECT_EQ(factory.GetCategoryCount(), 2u);
}

}  // namespace
