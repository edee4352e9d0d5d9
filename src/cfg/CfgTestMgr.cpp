#include <vela/cfg/CfgTestMgr.h>

#include <map>
#include <memory>
#include <set>
#include <utility>

#include <vela/Result.h>

namespace Vela {

namespace {

// Destroys the objects of one pair, the old one first.
void DestroyPair(const std::pair<CfgData*, CfgData*>& pair) {
    delete pair.first;
    delete pair.second;
}

}  // namespace

// Every pair holds two distinct, non-null objects of the entry's category,
// both owned here.
class CfgTestMgrImpl {
  public:
    typedef std::map<u64, std::pair<CfgData*, CfgData*>> PairMap;

    // Whether (oldData, newData) may become a pair. A second pair for a
    // category, one object as both halves, or an object another pair holds
    // (its category may have changed by assignment since) is refused, so that
    // no object is ever dropped unowned or destroyed twice.
    bool CanAdd(const CfgData* oldData, const CfgData* newData) const {
        return oldData != nullptr && newData != nullptr && oldData != newData &&
               oldData->GetCategory() == newData->GetCategory() &&
               pairs.count(oldData->GetCategory()) == 0 && owned.count(oldData) == 0 &&
               owned.count(newData) == 0;
    }
    void Add(CfgData* oldData, CfgData* newData);
    void Remove(PairMap::iterator pair, int destroy);

    PairMap pairs;
    // Every object of every pair.
    std::set<const CfgData*> owned;
};

void CfgTestMgrImpl::Add(CfgData* oldData, CfgData* newData) {
    owned.insert(oldData);
    try {
        owned.insert(newData);
        pairs.emplace(oldData->GetCategory(), std::make_pair(oldData, newData));
    } catch (...) {
        owned.erase(oldData);
        owned.erase(newData);
        throw;
    }
}

void CfgTestMgrImpl::Remove(PairMap::iterator pair, int destroy) {
    const std::pair<CfgData*, CfgData*> objects = pair->second;
    owned.erase(objects.first);
    owned.erase(objects.second);
    pairs.erase(pair);
    if (destroy) {
        DestroyPair(objects);
    }
}

CfgTestMgr::CfgTestMgr() : impl_(std::make_unique<CfgTestMgrImpl>()) {}

CfgTestMgr::~CfgTestMgr() {
    Clear(1);
}

int CfgTestMgr::AddCfgData(CfgData* oldData, CfgData* newData) {
    if (!impl_->CanAdd(oldData, newData)) {
        return Result::kBadArgument;
    }
    impl_->Add(oldData, newData);
    return Result::kOk;
}

int CfgTestMgr::AddCfgData(CfgData* data) {
    if (data == nullptr) {
        return Result::kBadArgument;
    }
    CfgData* clone = data->Clone();
    // A Clone() that gives the object itself made nothing to destroy.
    if (clone == nullptr || clone == data) {
        return Result::kBadArgument;
    }
    std::unique_ptr<CfgData> owned(clone);
    if (!impl_->CanAdd(data, clone)) {
        return Result::kBadArgument;
    }
    impl_->Add(data, clone);
    static_cast<void>(owned.release());  // the pair owns the clone now
    return Result::kOk;
}

CfgData* CfgTestMgr::GetOldCfgData(u64 category) {
    auto it = impl_->pairs.find(category);
    return it == impl_->pairs.end() ? nullptr : it->second.first;
}

CfgData* CfgTestMgr::GetNewCfgData(u64 category) {
    auto it = impl_->pairs.find(category);
    return it == impl_->pairs.end() ? nullptr : it->second.second;
}

int CfgTestMgr::Test(u64 category) {
    auto it = impl_->pairs.find(category);
    if (it == impl_->pairs.end()) {
        return 0;
    }
    // Always the old object asks about the new one: IsEqual need not be
    // symmetric.
    return it->second.first->IsEqual(it->second.second);
}

int CfgTestMgr::Test() {
    for (const auto& entry : impl_->pairs) {
        if (!entry.second.first->IsEqual(entry.second.second)) {
            return 0;
        }
    }
    return 1;
}

void CfgTestMgr::Clear(u64 category, int destroy) {
    auto it = impl_->pairs.find(category);
    if (it != impl_->pairs.end()) {
        impl_->Remove(it, destroy);
    }
}

void CfgTestMgr::Clear(int destroy) {
    CfgTestMgrImpl::PairMap pairs;
    pairs.swap(impl_->pairs);
    impl_->owned.clear();
    if (destroy) {
        for (const auto& entry : pairs) {
            DestroyPair(entry.second);
        }
    }
}

}  // namespace Vela
