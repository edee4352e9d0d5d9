// Test doubles for the factory and manager tests: a configuration class whose
// every answer can be set, a creator that logs its own destruction, a
// recording observer, and the document of one value.

#ifndef VELA_TESTS_SUPPORT_CFGMGRFIXTURE_H_
#define VELA_TESTS_SUPPORT_CFGMGRFIXTURE_H_

#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <vela/cfg/CfgData.h>
#include <vela/cfg/CfgDataFactory.h>
#include <vela/cfg/CfgMgr.h>

#include "support/Scratch.h"

namespace vela_test {

using Vela::CfgData;
using Vela::u64;

// How the objects of one category behave. A creator stamps its recipe on
// every object it makes; a test may also change an object's recipe directly.
struct Recipe {
    std::wstring fileName;
    int loadXmlResult = 0;              // returned by LoadXml after reading the content
    int equalAnswer = -1;               // IsEqual's answer; -1 compares the values
    int saveResult = 0;                 // nonzero: Save returns it without writing
    bool throwOnLoad = false;           // Load(path) throws before reading
    int baseLoads = 1;                  // Load(path) calls CfgData::Load(path) this often
    std::function<void()> afterLoad{};  // run by Load(path) after CfgData::Load(path)
    bool throwInLoadXml = false;        // LoadXml throws after reading the content
    bool throwInSaveXml = false;
    bool throwInIsEqual = false;
    bool throwInInitDefault = false;
    bool throwInGetFileName = false;
    bool lossySaveXml = false;     // SaveXml writes "lost" in place of the value
    std::wstring refusedValue{};   // LoadXml answers 9, not taking it, when it reads this value
    std::wstring throwingValue{};  // LoadXml throws, not taking it, when it reads this value
    std::vector<u64>* loadLog = nullptr;           // Load(path) appends the category
    std::vector<std::wstring>* pathLog = nullptr;  // Load(path) appends the path
    std::vector<u64>* initLog = nullptr;           // InitDefault appends the category
};

// A configuration object holding one string, saved as <Item Value="..."/>.
class TestCfg : public CfgData {
  public:
    static constexpr const wchar_t* kDefault = L"factory default";

    TestCfg(u64 category, Recipe recipe) : CfgData(category), recipe(std::move(recipe)) {
        ++Alive();
    }
    TestCfg(const TestCfg& other) : CfgData(other), recipe(other.recipe), value(other.value) {
        ++Alive();
    }
    ~TestCfg() override { --Alive(); }

    // Objects of this class alive in the process.
    static std::atomic<int>& Alive() {
        static std::atomic<int> alive{0};
        return alive;
    }

    using CfgData::Load;
    using CfgData::Save;

    int Load(const std::wstring& path) override {
        lastPath = path;
        if (recipe.loadLog != nullptr) {
            recipe.loadLog->push_back(GetCategory());
        }
        if (recipe.pathLog != nullptr) {
            recipe.pathLog->push_back(path);
        }
        if (recipe.throwOnLoad) {
            throw std::runtime_error("load refused");
        }
        int result = 0;
        for (int load = 0; load < recipe.baseLoads; ++load) {
            result = CfgData::Load(path);
        }
        if (recipe.afterLoad) {
            recipe.afterLoad();
        }
        return result;
    }
    int Save(const std::wstring& path) override {
        lastPath = path;
        return recipe.saveResult != 0 ? recipe.saveResult : CfgData::Save(path);
    }
    void GetFileName(std::wstring& name) override {
        if (recipe.throwInGetFileName) {
            throw std::runtime_error("GetFileName failed");
        }
        name = recipe.fileName;
    }
    int IsEqual(const CfgData* other) override {
        if (recipe.throwInIsEqual) {
            throw std::runtime_error("IsEqual failed");
        }
        if (recipe.equalAnswer >= 0) {
            return recipe.equalAnswer;
        }
        auto* same = dynamic_cast<const TestCfg*>(other);
        return same != nullptr && same->value == value;
    }
    int CopyFrom(const CfgData* other) override {
        auto* same = dynamic_cast<const TestCfg*>(other);
        if (same == nullptr || same->GetCategory() != GetCategory()) {
            return 104;
        }
        value = same->value;
        return 0;
    }
    CfgData* Clone() override { return new TestCfg(*this); }
    void InitDefault() override {
        if (recipe.throwInInitDefault) {
            throw std::runtime_error("InitDefault failed");
        }
        if (recipe.initLog != nullptr) {
            recipe.initLog->push_back(GetCategory());
        }
        value = kDefault;
    }
    void Reset() override { value.clear(); }
    int LoadXml(Vela::CfgXmlReader* reader, Vela::XmlReader::Element* element) override {
        std::wstring name;
        std::wstring text;
        for (auto* a = reader->GetFirstAttribute(element); a != nullptr;
             a = reader->NextAttribute(a)) {
            if (!reader->GetAttribute(a, name, text) || name != L"Value") {
                continue;
            }
            // A rule on the value is checked before it is taken, as a range
            // check is.
            if (!text.empty() && text == recipe.throwingValue) {
                throw std::runtime_error("LoadXml failed on a value");
            }
            if (!text.empty() && text == recipe.refusedValue) {
                return 9;
            }
            value = text;
        }
        if (recipe.throwInLoadXml) {
            throw std::runtime_error("LoadXml failed");
        }
        return recipe.loadXmlResult;
    }
    void SaveXml(Vela::CfgXmlWriter* writer) override {
        if (recipe.throwInSaveXml) {
            throw std::runtime_error("SaveXml failed");
        }
        writer->BeginElement(L"Item");
        writer->WriteAttribute(L"Value", recipe.lossySaveXml ? std::wstring(L"lost") : value);
        writer->EndElement();
    }

    Recipe recipe;
    std::wstring value;
    std::wstring lastPath;
};

// The held object behind a shared reference, as the test class.
inline TestCfg& As(const boost::shared_ptr<CfgData>& object) {
    return dynamic_cast<TestCfg&>(*object);
}

// Makes TestCfg objects of one category, or null when told to. Appends its
// category to `destroyed` (when given) as it is deleted.
class TestCreator : public Vela::CfgDataCreator {
  public:
    TestCreator(u64 category, Recipe recipe, std::vector<u64>* destroyed = nullptr)
        : category(category), recipe(std::move(recipe)), destroyed(destroyed) {}
    ~TestCreator() override {
        if (destroyed != nullptr) {
            destroyed->push_back(category);
        }
    }

    u64 GetCategory() override { return category; }
    CfgData* NewCfgData() override {
        if (throws) {
            throw std::runtime_error("creator failed");
        }
        return givesNull ? nullptr : new TestCfg(makesFor != 0 ? makesFor : category, recipe);
    }

    u64 category;
    Recipe recipe;
    std::vector<u64>* destroyed;
    bool givesNull = false;
    bool throws = false;
    u64 makesFor = 0;  // nonzero: the objects made are of this category instead
};

// Records every call with the map's keys and instances; `onLoaded` and
// `onDefault`, when set, run inside the calls.
class RecordingObserver : public Vela::CfgMgrObserver {
  public:
    enum Kind { kLoaded, kFactoryDefault };
    struct Call {
        Kind kind;
        Vela::CfgMgr* mgr;
        const Vela::CfgDataMap* map;  // for telling two calls got the same map
        Vela::CfgDataMap objects;
        std::thread::id thread;
    };

    void OnCfgLoaded(Vela::CfgMgr* mgr, Vela::CfgDataMap& loaded) override {
        Record(kLoaded, mgr, loaded);
        if (onLoaded) {
            onLoaded(mgr, loaded);
        }
    }
    void OnCfgFactoryDefault(Vela::CfgMgr* mgr, Vela::CfgDataMap& loaded) override {
        Record(kFactoryDefault, mgr, loaded);
        if (onDefault) {
            onDefault(mgr, loaded);
        }
    }

    std::vector<Call> Calls() {
        std::lock_guard<std::mutex> hold(mutex);
        return calls;
    }

    std::function<void(Vela::CfgMgr*, Vela::CfgDataMap&)> onLoaded;
    std::function<void(Vela::CfgMgr*, Vela::CfgDataMap&)> onDefault;

  private:
    void Record(Kind kind, Vela::CfgMgr* mgr, Vela::CfgDataMap& map) {
        std::lock_guard<std::mutex> hold(mutex);
        calls.push_back(Call{kind, mgr, &map, map, std::this_thread::get_id()});
    }

    std::mutex mutex;
    std::vector<Call> calls;
};

// The categories of a map, in its order.
inline std::vector<u64> Keys(const Vela::CfgDataMap& map) {
    std::vector<u64> keys;
    for (const auto& entry : map) {
        keys.push_back(entry.first);
    }
    return keys;
}

// A configuration document whose one item holds `value` (ASCII).
inline std::string Document(const std::string& value) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<Configuration Version=\"1\"><Item Value=\"" +
           value + "\"/></Configuration>\n";
}

}  // namespace vela_test

#endif  // VELA_TESTS_SUPPORT_CFGMGRFIXTURE_H_
