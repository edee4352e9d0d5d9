#include <vela/cfg/CfgTestMgr.h>

#include <map>
#include <memory>
#include <utility>

namespace Vela {

namespace {

const int kBadArgument = 104;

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
    // category, or one object as both halves, is refused so that no object
    // is ever dropped unowned or destroyed twice.
    bool CanAdd(const CfgData* oldData, const CfgData* newData) const {
        return oldData != nullptr && newData != nullptr && oldData != newData &&
               oldData->GetCategory() == newData->GetCategory() &&
               pairs.count(oldData->GetCategory()) == 0;
    }

    PairMap pairs;
};

CfgTestMgr::CfgTestMgr() : impl_(std::make_unique<CfgTestMgrImpl>()) {}

CfgTestMgr::~CfgTestMgr() {
    Clear(1);
}

int CfgTestMgr::AddCfgData(CfgData* oldData, CfgData* newData) {
    if (!impl_->CanAdd(oldData, newData)) {
        return kBadArgument;
    }
    impl_->pairs.emplace(oldData->GetCategory(), std::make_pair(oldData, newData));
    return 0;
}

int CfgTestMgr::AddCfgData(CfgData* data) {
    if (data == nullptr) {
        return kBadArgument;
    }
    CfgData* clone = data->Clone();
    // A Clone() that gives the object itself made nothing to destroy.
    if (clone == nullptr || clone == data) {
        return kBadArgument;
    }
    std::unique_ptr<CfgData> owned(clone);
    if (!impl_->CanAdd(data, clone)) {
        return kBadArgument;
    }
    impl_->pairs.emplace(data->GetCategory(), std::make_pair(data, clone));
    static_cast<void>(owned.release());  // the pair owns the clone now
    return 0;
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
    if (it == impl_->pairs.end()) {
        return;
    }
    if (destroy) {
        DestroyPair(it->second);
    }
    impl_->pairs.erase(it);
}

void CfgTestMgr::Clear(int destroy) {
    if (destroy) {
        for (const auto& entry : impl_->pairs) {
            DestroyPair(entry.second);
        }
    }
    impl_->pairs.clear();
}

}  // namespace Vela
