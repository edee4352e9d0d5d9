#include <vela/cfg/CfgDataFactory.h>

#include <deque>
#include <map>
#include <unordered_set>

namespace Vela {

CfgDataCreator::~CfgDataCreator() = default;

class CfgDataFactoryImpl {
  public:
    ~CfgDataFactoryImpl();

    void Register(u64 category, CfgDataCreator* creator);

    std::map<u64, CfgDataCreator*> creators;
    std::deque<u64> categories;
    // A creator whose category answer changes could otherwise be filed
    // twice and so be deleted twice.
    std::unordered_set<const CfgDataCreator*> registered;
};

CfgDataFactoryImpl::~CfgDataFactoryImpl() {
    for (auto& entry : creators) {
        delete entry.second;
    }
}

void CfgDataFactoryImpl::Register(u64 category, CfgDataCreator* creator) {
    // Until the last insert has succeeded the creator is still the caller's,
    // so a failed allocation must leave no trace of it.
    categories.push_back(category);
    try {
        registered.insert(creator);
        creators.emplace(category, creator);
    } catch (...) {
        registered.erase(creator);
        categories.pop_back();
        throw;
    }
}

CfgDataFactory::CfgDataFactory() : impl_(std::make_unique<CfgDataFactoryImpl>()) {}

CfgDataFactory::~CfgDataFactory() = default;

int CfgDataFactory::AddCreator(CfgDataCreator* creator) {
    if (creator == nullptr || impl_->registered.count(creator) != 0) {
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
