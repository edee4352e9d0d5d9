#include <vela/cfg/CfgDataFactory.h>

#include <algorithm>
#include <deque>
#include <set>
#include <unordered_map>

namespace Vela {

CfgDataCreator::~CfgDataCreator() = default;

class CfgDataFactoryImpl {
  public:
    ~CfgDataFactoryImpl();

    bool IsRegistered(const CfgDataCreator* creator) const;
    void Register(u64 category, CfgDataCreator* creator);

    // Hashed, so that finding a category costs the same however many there
    // are; a load asks for every one in turn.
    std::unordered_map<u64, CfgDataCreator*> creators;
    std::deque<u64> categories;
    // The registered creators by address, so that refusing one given twice
    // does not cost a scan of them all.
    std::set<const CfgDataCreator*> registered;
};

CfgDataFactoryImpl::~CfgDataFactoryImpl() {
    // Sorted in place: a destructor must not need memory.
    std::sort(categories.begin(), categories.end());
    for (u64 category : categories) {
        delete creators.find(category)->second;
    }
}

bool CfgDataFactoryImpl::IsRegistered(const CfgDataCreator* creator) const {
    return registered.count(creator) != 0;
}

void CfgDataFactoryImpl::Register(u64 category, CfgDataCreator* creator) {
    // Until every insert has succeeded the creator is still the caller's, so
    // a failed allocation must leave no trace of it.
    const auto mark = registered.insert(creator).first;
    auto entry = creators.end();
    try {
        entry = creators.emplace(category, creator).first;
        categories.push_back(category);
    } catch (...) {
        if (entry != creators.end()) {
            creators.erase(entry);
        }
        registered.erase(mark);
        throw;
    }
}

CfgDataFactory::CfgDataFactory() : impl_(std::make_unique<CfgDataFactoryImpl>()) {}

CfgDataFactory::~CfgDataFactory() = default;

int CfgDataFactory::AddCreator(CfgDataCreator* creator) {
    // A creator whose category answer changed since it was registered would
    // otherwise be filed twice, and so deleted twice.
    if (creator == nullptr || impl_->IsRegistered(creator)) {
        return 0;
    }
    const u64 category = creator->GetCategory();
    if (impl_->creators.count(category) != 0) {
        return 0;
    }
    impl_->Register(category, creator);
    return 1;
}

CfgData* CfgDataFactory::NewCfgData(u64 category) {
    auto found = impl_->creators.find(category);
    return found == impl_->creators.end() ? nullptr : found->second->NewCfgData();
}

int CfgDataFactory::IsExistCategory(u64 category) {
    return impl_->creators.count(category) != 0;
}

u64 CfgDataFactory::GetCategoryCount() {
    return impl_->categories.size();
}

u64 CfgDataFactory::GetCategory(u64 index) {
    return index < impl_->categories.size() ? impl_->categories[index] : 0;
}

}  // namespace Vela
