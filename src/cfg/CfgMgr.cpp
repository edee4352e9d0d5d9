#include <vela/cfg/CfgMgr.h>

#include <atomic>
#include <utility>

#include <vela/cfg/CfgDataFactory.h>
#include <vela/platform/Cs.h>
#include <vela/platform/FileSys.h>

namespace Vela {

namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kNoDefaultObject = 102;
constexpr int kBadArgument = 104;
constexpr int kNotHeld = 121;
constexpr int kEmptyPath = 1501;

typedef boost::shared_ptr<CfgData> CfgDataPtr;

}  // namespace

// Every member function runs under `lock`, which the calling CfgMgr operation
// holds. None of them keeps a map iterator across a call into an object or
// the factory: those calls may come back into the manager on this thread.
class CfgMgrImpl {
  public:
    // 0; 1 when the category is unknown or no object was made; 1501; or the
    // object's own Load result.
    int LoadCategory(u64 category);
    // 0; 1 when the category is unknown or not held; 1501; or the object's
    // own Save result.
    int SaveCategory(u64 category);
    // 0 with `object` set to the held object; 121 with `object` untouched.
    int FindCfgData(u64 category, CfgDataPtr& object);
    // 0; 1 when the object's category is unknown; 104 for an empty reference.
    int UpdateCfgData(CfgDataPtr object);
    // 0 when the category is now at its defaults; 1 when it is unknown; 102
    // when the factory made no object.
    int InitCategoryDefault(u64 category);

    // The held object of a registered category, or an empty reference.
    CfgDataPtr Held(u64 category);
    // The factory when it knows `category`, else null.
    CfgDataFactory* FactoryFor(u64 category) const;

    // Brings the category to its defaults and records it in `reset`.
    void AddDefault(u64 category, CfgDataMap& reset);

    // Visits the registered categories in registration order. The count is
    // read once: registrations made during the walk count from the next walk.
    template <typename Visit>
    void ForEachRegistered(Visit visit);

    // The observer is called without the lock; these re-read its pointer.
    void TellLoaded(CfgMgr* mgr, CfgDataMap& loaded);
    void TellFactoryDefault(CfgMgr* mgr, CfgDataMap& reset);

    // Atomic so that setting them while another thread reads them is not a
    // data race; the host still sets them before sharing the manager.
    std::atomic<CfgMgrObserver*> observer{nullptr};
    std::wstring dir;
    CfgDataMap data;
    std::atomic<CfgDataFactory*> factory{nullptr};
    Cs lock;

  private:
    // The directory, a backslash and the object's file name; the name alone
    // when no directory is set.
    std::wstring FilePath(CfgData& object) const;
};

CfgDataFactory* CfgMgrImpl::FactoryFor(u64 category) const {
    CfgDataFactory* current = factory.load();
    return current != nullptr && current->IsExistCategory(category) ? current : nullptr;
}

std::wstring CfgMgrImpl::FilePath(CfgData& object) const {
    std::wstring name;
    object.GetFileName(name);
    if (dir.empty()) {
        return name;
    }
    std::wstring path;
    path.reserve(dir.size() + 1 + name.size());
    path.append(dir).append(1, L'\\').append(name);
    return path;
}

int CfgMgrImpl::LoadCategory(u64 category) {
    CfgDataFactory* known = FactoryFor(category);
    if (known == nullptr) {
        return kFailed;
    }
    CfgDataPtr object = Held(category);
    const bool isNew = !object;
    if (isNew) {
        object.reset(known->NewCfgData(category));
        if (!object) {
            return kFailed;
        }
    }
    const std::wstring path = FilePath(*object);
    if (path.empty()) {
        return kEmptyPath;
    }
    // A held object reloads in place, so every holder sees the new content;
    // a new one is kept only once it has loaded.
    const int result = object->Load(path);
    if (result != kOk) {
        return result;
    }
    if (isNew) {
        data.emplace(category, std::move(object));
    }
    return kOk;
}

int CfgMgrImpl::SaveCategory(u64 category) {
    const CfgDataPtr object = Held(category);
    if (!object) {
        return kFailed;
    }
    const std::wstring path = FilePath(*object);
    if (path.empty()) {
        return kEmptyPath;
    }
    // The directory may have been removed since the last save. A failure to
    // make it shows in the object's own Save result.
    if (!FileSys::IsExistFile(dir)) {
        FileSys::CreateDirLevel(dir, 0, 1);
    }
    return object->Save(path);
}

int CfgMgrImpl::FindCfgData(u64 category, CfgDataPtr& object) {
    if (FactoryFor(category) == nullptr) {
        return kNotHeld;
    }
    auto held = data.find(category);
    if (held == data.end()) {
        return kNotHeld;
    }
    object = held->second;
    return kOk;
}

CfgDataPtr CfgMgrImpl::Held(u64 category) {
    CfgDataPtr object;
    FindCfgData(category, object);
    return object;
}

// By value: the call keeps the object alive even when the caller's reference
// is the map entry that it replaces.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
int CfgMgrImpl::UpdateCfgData(CfgDataPtr object) {
    if (!object) {
        return kBadArgument;
    }
    const u64 category = object->GetCategory();
    if (FactoryFor(category) == nullptr) {
        return kFailed;
    }
    const CfgDataPtr held = Held(category);
    if (held && held->IsEqual(object.get())) {
        return kOk;
    }
    // The caller's own instance is kept, not a copy, and stays held even
    // when its file could not be written.
    data[category] = object;
    SaveCategory(category);
    return kOk;
}

int CfgMgrImpl::InitCategoryDefault(u64 category) {
    CfgDataFactory* known = FactoryFor(category);
    if (known == nullptr) {
        return kFailed;
    }
    if (const CfgDataPtr held = Held(category)) {
        // Reset in place; the file keeps its content until the next save.
        held->InitDefault();
        return kOk;
    }
    CfgDataPtr fresh(known->NewCfgData(category));
    if (!fresh) {
        return kNoDefaultObject;
    }
    fresh->InitDefault();
    UpdateCfgData(std::move(fresh));
    return kOk;
}

void CfgMgrImpl::AddDefault(u64 category, CfgDataMap& reset) {
    if (InitCategoryDefault(category) != kOk) {
        return;
    }
    CfgDataPtr object;
    {
        CsLocker again(lock);
        FindCfgData(category, object);
    }
    if (object) {
        reset.emplace(category, std::move(object));
    }
}

template <typename Visit>
void CfgMgrImpl::ForEachRegistered(Visit visit) {
    CfgDataFactory* current = factory.load();
    const u64 count = current != nullptr ? current->GetCategoryCount() : 0;
    for (u64 index = 0; index < count; ++index) {
        visit(current->GetCategory(index));
    }
}

void CfgMgrImpl::TellLoaded(CfgMgr* mgr, CfgDataMap& loaded) {
    CfgMgrObserver* current = observer.load();
    if (current != nullptr && !loaded.empty()) {
        current->OnCfgLoaded(mgr, loaded);
    }
}

void CfgMgrImpl::TellFactoryDefault(CfgMgr* mgr, CfgDataMap& reset) {
    CfgMgrObserver* current = observer.load();
    if (current == nullptr || reset.empty()) {
        return;
    }
    current->OnCfgFactoryDefault(mgr, reset);
    // The first call may have replaced or removed the observer.
    current = observer.load();
    if (current != nullptr) {
        current->OnCfgLoaded(mgr, reset);
    }
}

CfgMgr::CfgMgr() : impl_(std::make_unique<CfgMgrImpl>()) {}

CfgMgr::~CfgMgr() {
    CsLocker locker(impl_->lock);
    impl_->data.clear();
}

void CfgMgr::SetObserver(CfgMgrObserver* observer) {
    impl_->observer.store(observer);
}

void CfgMgr::SetDataFactory(CfgDataFactory* factory) {
    impl_->factory.store(factory);
}

CfgDataFactory* CfgMgr::GetDataFactory() {
    return impl_->factory.load();
}

int CfgMgr::SetDir(const std::wstring& dir) {
    if (dir.empty()) {
        return kBadArgument;
    }
    // Only one trailing backslash goes: a second one, or a trailing slash,
    // is the caller's to keep.
    std::wstring stored(dir, 0, dir.back() == L'\\' ? dir.size() - 1 : dir.size());
    CsLocker locker(impl_->lock);
    impl_->dir.swap(stored);
    return kOk;
}

int CfgMgr::Load(CategorySet* failed) {
    if (failed != nullptr) {
        failed->clear();
    }
    CfgDataMap loaded;
    {
        CsLocker locker(impl_->lock);
        impl_->ForEachRegistered([&](u64 category) {
            if (impl_->LoadCategory(category) != kOk) {
                if (failed != nullptr) {
                    failed->insert(category);
                }
            } else if (CfgDataPtr object = impl_->Held(category)) {
                loaded.emplace(category, std::move(object));
            }
        });
    }
    impl_->TellLoaded(this, loaded);
    return kOk;
}

int CfgMgr::Load(u64 category) {
    CfgDataMap loaded;
    {
        CsLocker locker(impl_->lock);
        const int result = impl_->LoadCategory(category);
        if (result != kOk) {
            return result;
        }
        if (CfgDataPtr object = impl_->Held(category)) {
            loaded.emplace(category, std::move(object));
        }
    }
    impl_->TellLoaded(this, loaded);
    return kOk;
}

int CfgMgr::Save() {
    CsLocker locker(impl_->lock);
    impl_->ForEachRegistered([this](u64 category) { impl_->SaveCategory(category); });
    return kOk;
}

int CfgMgr::Save(u64 category) {
    CsLocker locker(impl_->lock);
    return impl_->SaveCategory(category);
}

int CfgMgr::Save(const CategorySet& categories) {
    CsLocker locker(impl_->lock);
    for (u64 category : categories) {
        impl_->SaveCategory(category);
    }
    return kOk;
}

int CfgMgr::GetCfgCategories(CategorySet& categories) {
    CsLocker locker(impl_->lock);
    for (const auto& entry : impl_->data) {
        categories.insert(entry.first);
    }
    return kOk;
}

int CfgMgr::GetCfgData(u64 category, boost::shared_ptr<CfgData>& object) {
    CsLocker locker(impl_->lock);
    return impl_->FindCfgData(category, object);
}

int CfgMgr::GetCfgData(const CategorySet& categories, CfgDataList& objects) {
    CsLocker locker(impl_->lock);
    // Straight from the map: a category the current factory no longer knows
    // is handed out all the same.
    for (u64 category : categories) {
        auto held = impl_->data.find(category);
        if (held != impl_->data.end()) {
            objects.push_back(held->second);
        }
    }
    return kOk;
}

int CfgMgr::GetCfgData(CfgDataList& objects) {
    CsLocker locker(impl_->lock);
    for (const auto& entry : impl_->data) {
        objects.push_back(entry.second);
    }
    return kOk;
}

int CfgMgr::SetCfgData(CfgDataList& objects) {
    if (objects.empty()) {
        return kBadArgument;
    }
    CfgDataMap taken;
    {
        CsLocker locker(impl_->lock);
        for (auto element = objects.begin(); element != objects.end();) {
            if (!*element) {
                ++element;
                continue;
            }
            const u64 category = (*element)->GetCategory();
            if (impl_->UpdateCfgData(*element) != kOk) {
                ++element;
                continue;
            }
            // The first object of a category is the one reported, whichever
            // of them the manager ends up holding.
            taken.try_emplace(category, std::move(*element));
            element = objects.erase(element);
        }
    }
    impl_->TellLoaded(this, taken);
    return kOk;
}

int CfgMgr::SetNewLoaded(u64 category) {
    return SetNewLoaded(CategorySet{category});
}

int CfgMgr::SetNewLoaded(const CategorySet& categories) {
    CfgDataMap held;
    {
        CsLocker locker(impl_->lock);
        for (u64 category : categories) {
            if (CfgDataPtr object = impl_->Held(category)) {
                held.emplace_hint(held.end(), category, std::move(object));
            }
        }
    }
    impl_->TellLoaded(this, held);
    return kOk;
}

int CfgMgr::InitFactoryDefault() {
    CfgDataMap reset;
    {
        CsLocker locker(impl_->lock);
        impl_->ForEachRegistered([&](u64 category) { impl_->AddDefault(category, reset); });
    }
    impl_->TellFactoryDefault(this, reset);
    return kOk;
}

int CfgMgr::InitFactoryDefault(const CategorySet& categories) {
    if (categories.empty()) {
        return kBadArgument;
    }
    CfgDataMap reset;
    {
        CsLocker locker(impl_->lock);
        for (u64 category : categories) {
            impl_->AddDefault(category, reset);
        }
    }
    impl_->TellFactoryDefault(this, reset);
    return kOk;
}

void CfgMgr::Clear(u64 category) {
    CsLocker locker(impl_->lock);
    if (impl_->FactoryFor(category) != nullptr) {
        impl_->data.erase(category);
    }
}

void CfgMgr::Clear() {
    CsLocker locker(impl_->lock);
    impl_->data.clear();
}

}  // namespace Vela
