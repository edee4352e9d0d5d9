// A manager wired to a factory, a recording observer and a scratch
// directory, with helpers to reach the files of its categories.

#ifndef VELA_TESTS_SUPPORT_CFGMGRTESTBASE_H_
#define VELA_TESTS_SUPPORT_CFGMGRTESTBASE_H_

#include <string>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "support/CfgMgrFixture.h"

namespace vela_test {

class CfgMgrTestBase : public ::testing::Test {
  protected:
    typedef boost::shared_ptr<CfgData> Ptr;

    void SetUp() override {
        mgr.SetDataFactory(&factory);
        mgr.SetObserver(&observer);
        ASSERT_EQ(mgr.SetDir(dir.Wide()), 0);
    }

    static std::wstring Name(u64 category) { return L"cat" + std::to_wstring(category) + L".xml"; }
    std::filesystem::path File(u64 category) const { return dir.path() / Name(category); }

    // Registers a creator whose objects keep their file as Name(category).
    TestCreator* Register(u64 category) {
        auto* creator = new TestCreator(category, Recipe{Name(category)});
        EXPECT_EQ(factory.AddCreator(creator), 1);
        return creator;
    }

    // Writes the file of `category` as a document holding `value`.
    void Put(u64 category, const std::string& value) const {
        WriteFile(File(category), Document(value));
    }

    // The value stored in the file of `category`, read by a fresh object.
    std::wstring OnDisk(u64 category) const {
        TestCfg probe(category, Recipe{});
        return probe.Load(File(category).wstring()) == 0 ? probe.value : L"<unreadable>";
    }

    // A new object that is not the manager's, holding `value`.
    static Ptr NewObject(u64 category, const std::wstring& value) {
        auto object = boost::make_shared<TestCfg>(category, Recipe{Name(category)});
        object->value = value;
        return object;
    }

    // The held object, or an empty reference.
    Ptr Held(u64 category) {
        Ptr object;
        mgr.GetCfgData(category, object);
        return object;
    }

    ScratchDir dir{"mgr"};
    Vela::CfgDataFactory factory;
    RecordingObserver observer;
    Vela::CfgMgr mgr;  // last, so it goes first: it uses the others
};

}  // namespace vela_test

#endif  // VELA_TESTS_SUPPORT_CFGMGRTESTBASE_H_
