#include <vela/cfg/CfgMgr.h>

#include <atomic>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include <vela/Result.h>
#include <vela/cfg/CfgDataFactory.h>
#include <vela/platform/Cs.h>

#include "cfg/CategoryRecords.h"
#include "cfg/CfgDiagnose.h"
#include "cfg/CfgIo.h"
#include "cfg/HeldObjects.h"
#include "cfg/KnownFiles.h"
#include "cfg/SaveBatch.h"
#include "cfg/Snapshot.h"
#include "platform/AtomicFile.h"
#include "platform/DirWatch.h"
#include "platform/LineText.h"
#include "platform/Path.h"
#include "platform/SeenFile.h"

namespace Vela {

using namespace Result;

namespace {

typedef boost::shared_ptr<CfgData> CfgDataPtr;

// What a call let go of: objects it made and did not keep, and the manager's
// references to the objects it replaced or dropped. The call lets them go
// once it has released its locks, before it tells the observer: a destructor
// may call the manager, and no reference of the manager's outlives the call.
class Released {
  public:
    void Add(CfgDataPtr object) { made_.push_back(std::move(object)); }
    // Requires the data lock held: what a change of `map` retired.
    void TakeRetired(HeldObjects& map) noexcept { retired_.Adopt(map.TakeRetired()); }
    // Waits until no look-up is still copying a retired reference.
    void LetGo() noexcept {
        made_.clear();
        retired_.Release();
    }

  private:
    std::vector<CfgDataPtr> made_;
    RetiredObjects retired_;
};

// SaveCategory's answer for a category that is not held: no failure when a
// call saves several, 1 when Save(u64) asks for it alone.
constexpr int kNothingToSave = -1;

// Whether the bytes read for a load are a configuration document that loads
// up to the object's own LoadXml; otherwise says why in `pending.report`.
bool IsSoundDocument(PendingLoad& pending, const std::wstring& path) {
    if (pending.status != FileReadStatus::kRead) {
        DescribeReadFailure(pending.status, pending.error, pending.stamp, path, pending.report);
        return false;
    }
    return DiagnoseBytes(pending.bytes, path, pending.report);
}

// Says why a category could not even be tried: no object, or no file name.
CfgError Untried(u64 category, int code) {
    CfgError error;
    error.kind = CfgError::kRefused;
    error.code = code;
    error.message = L"category " + std::to_wstring(category) +
                    (code == kEmptyPath ? L": its object names no file"
                                        : L": the factory made no object for it");
    return error;
}

// A load of one category, between the part done under the data lock and the
// part done on the disk.
struct FileJob {
    CfgDataPtr object;
    bool isNew = false;
    KnownFile* file = nullptr;
};

}  // namespace

// Two locks. `lock` guards the map and the records; every call into an
// object or the factory is made under it. `ioLock` is taken first by every
// operation that touches the disk or changes the map or the directory, and
// held across its file work, so that the manager's file operations reach the
// disk in the order their calls took it and nothing changes what an
// operation saves between its steps, while `lock` is released around each
// read, write and flush and readers of the map never wait for the disk. A
// look-up of one category takes neither.
class CfgMgrImpl {
  public:
    // Requires `ioLock` held and `lock` not. 0 with `loaded` set; 1 when the
    // category is unknown or no object was made; 1501; or the object's own
    // Load result.
    int LoadCategory(u64 category, CfgDataPtr& loaded, Released& released);
    // Requires `ioLock` held and `lock` not. 0; kNothingToSave; 1501; the
    // object's own Save result; or 1 when the file could not be written. A
    // document put at its name joins `batch`, which says how it ended.
    int SaveCategory(u64 category, SaveBatch& batch);
    // Requires `ioLock` held and `lock` not. Flushes the directories of the
    // saves in `batch` and records how each ended; 1 when a flush failed.
    int FinishBatch(SaveBatch& batch);
    // Requires `ioLock` held and `lock` not. Stores `object` unless the held
    // one equals it, and then saves it. `taken` says whether it was stored.
    // 0 or the save's result; 1 when its category is unknown.
    int UpdateCfgData(const CfgDataPtr& object, bool& taken, Released& released, SaveBatch& batch);
    // Requires `ioLock` held and `lock` not. Brings the category to its
    // defaults and records its object in `reset`; the save's result, or 0.
    int AddDefault(u64 category, CfgDataMap& reset, Released& released, SaveBatch& batch);
    // Require `ioLock` held and `lock` not; ReloadChanged's steps around
    // LookAt (KnownFiles.h).
    // Every registered category with a file to look at, its file name asked
    // under the data lock.
    std::vector<FileLook> PlanLooks();
    // Loads a changed file into a new object that replaces the held one when
    // it loaded, or records a held category's file gone. 0 with the object
    // in `loaded`, the failure's result, or kNothingToSave.
    int TakeIn(FileLook& look, CfgDataMap& loaded, Released& released);

    // The only writers of the map. Require `lock` held; an object they take
    // out goes to `released`.
    void Store(u64 category, const CfgDataPtr& object, Released& released);
    void Drop(u64 category, Released& released);
    void DropAll(Released& released);
    // Requires `lock` held. Takes out of `told` every object that the
    // manager no longer holds: `stored` names the categories whose object
    // the call itself stored, which must still be the held one; the others
    // need their category still held.
    void KeepHeld(CfgDataMap& told, const CategorySet& stored);

    // Requires `lock` held. The held object of a registered category, or an
    // empty reference.
    CfgDataPtr Held(u64 category);
    // The factory when it knows `category`, else null. Needs no lock: the
    // factory only reads, and a registration is never taken back.
    CfgDataFactory* FactoryFor(u64 category) const;
    // Requires `lock` held. The registered categories in registration
    // order; registrations made later count from the next call.
    std::vector<u64> Registered();
    // Takes `ioLock` and `lock`. Drops every held object into `released`.
    void ClearAll(Released& released);
    // Requires `ioLock` held and `lock` not. Loads the category's file into
    // a new object that nothing keeps, and appends why it failed, or its
    // warnings, to `problems`. False when it appended any.
    bool CheckCategory(u64 category, std::vector<CfgError>& problems);

    // The observer is called without a lock; these re-read its pointer.
    void TellLoaded(CfgMgr* mgr, CfgDataMap& loaded);
    void TellFactoryDefault(CfgMgr* mgr, CfgDataMap& reset);

    // Atomic so that setting them while another thread reads them is not a
    // data race; the host still sets them before sharing the manager.
    std::atomic<CfgMgrObserver*> observer{nullptr};
    std::atomic<CfgDataFactory*> factory{nullptr};
    std::wstring dir;
    std::string nativeDir;  // its native form; empty when it has none
    u64 dirGeneration = 0;  // counts the directories set
    // Changed only through Store, Drop and DropAll, under `lock`; looked up
    // by GetCfgData(u64) without a lock.
    HeldObjects data;
    // What GetLastError and GetWarnings say.
    CategoryRecords records;
    // The files and the directory watch are touched only by calls holding
    // `ioLock`, so it alone guards them.
    // Hashed, for a load that asks for every category in turn; an element
    // stays where it is as others are added.
    std::unordered_map<u64, KnownFile> files;
    DirWatch watch;
    Cs ioLock;
    Cs lock;

  private:
    // Requires `lock` or `ioLock` held. The path of the file `name` in the
    // current directory.
    std::wstring PathOf(const std::wstring& name) const;
    // Requires `lock` or `ioLock` held. ToNativePath of PathOf(name), from
    // the directory's native form and the name's.
    bool NativePathOf(const std::wstring& name, std::string& native) const;
    // Requires `ioLock` held. The file of `category` as an object names it,
    // in the current directory.
    KnownFile& FileOf(u64 category, const std::wstring& name);
    // Requires `lock` held. A new object of `category`, or empty when the
    // factory gave none or one of another category (which is destroyed).
    CfgDataPtr MakeObject(CfgDataFactory& known, u64 category);
    // Requires `ioLock` held and `lock` not. Saves a category the call has
    // just stored: one no longer held by then is a failure, not "nothing to
    // save".
    int SaveStored(u64 category, SaveBatch& batch);
    // Require `lock` held. Hand the bytes read to the object's Load.
    int LoadPrepared(u64 category, FileJob& job, PendingLoad& pending, CfgDataPtr& loaded,
                     Released& released);
    int ReloadInPlace(u64 category, CfgData& held, PendingLoad& pending, Released& released);
    // The object's Load of the bytes read; an exception is recorded and let
    // through.
    int LoadObject(u64 category, CfgData& object, PendingLoad& pending);
};

CfgDataFactory* CfgMgrImpl::FactoryFor(u64 category) const {
    CfgDataFactory* current = factory.load();
    return current != nullptr && current->IsExistCategory(category) ? current : nullptr;
}

std::vector<u64> CfgMgrImpl::Registered() {
    std::vector<u64> categories;
    CfgDataFactory* current = factory.load();
    const u64 count = current != nullptr ? current->GetCategoryCount() : 0;
    categories.reserve(count);
    for (u64 index = 0; index < count; ++index) {
        categories.push_back(current->GetCategory(index));
    }
    return categories;
}

std::wstring CfgMgrImpl::PathOf(const std::wstring& name) const {
    if (dir.empty()) {
        return name;
    }
    std::wstring path;
    path.reserve(dir.size() + 1 + name.size());
    path.append(dir).append(1, L'\\').append(name);
    return path;
}

bool CfgMgrImpl::NativePathOf(const std::wstring& name, std::string& native) const {
    if (dir.empty()) {
        return ToNativePath(name, native);
    }
    std::string leaf;
    if (nativeDir.empty() || (!name.empty() && !ToNativePath(name, leaf))) {
        return false;
    }
    native.reserve(nativeDir.size() + 1 + leaf.size());
    native.assign(nativeDir).append(1, '/').append(leaf);
    return true;
}

KnownFile& CfgMgrImpl::FileOf(u64 category, const std::wstring& name) {
    KnownFile& file = files[category];
    if (file.named && file.name == name && file.dirGeneration == dirGeneration) {
        return file;
    }
    file.name = name;
    file.named = true;
    file.dirGeneration = dirGeneration;
    file.hasNative = NativePathOf(name, file.native);
    return file;
}

CfgDataPtr CfgMgrImpl::Held(u64 category) {
    return FactoryFor(category) == nullptr ? CfgDataPtr() : data.Find(category);
}

CfgDataPtr CfgMgrImpl::MakeObject(CfgDataFactory& known, u64 category) {
    CfgDataPtr object(known.NewCfgData(category));
    // Stored under the category asked for, an object of another one could
    // replace that category's settings.
    if (object && object->GetCategory() != category) {
        object.reset();
    }
    return object;
}

int CfgMgrImpl::LoadCategory(u64 category, CfgDataPtr& loaded, Released& released) {
    FileJob job;
    PendingLoad pending;
    {
        CsLocker locker(lock);
        CfgDataFactory* known = FactoryFor(category);
        if (known == nullptr) {
            return kFailed;
        }
        try {
            job.object = data.Find(category);  // registered: `known` says so
            job.isNew = !job.object;
            if (job.isNew && !(job.object = MakeObject(*known, category))) {
                return kFailed;
            }
            std::wstring name;
            job.object->GetFileName(name);
            job.file = &FileOf(category, name);
            pending.path = PathOf(name);
        } catch (...) {
            records.RecordException(category, std::wstring(), HostCall::kLoading);
            throw;
        }
        if (pending.path.empty()) {
            return kEmptyPath;
        }
    }
    if (job.file->hasNative) {
        StampedRead read;
        ReadStamped(job.file->native, read);
        job.file->seen.Saw(job.file->native, read);
        pending.status = read.status;
        pending.error = read.error;
        pending.stamp = read.stamp;
        pending.bytes.swap(read.bytes);
    } else {
        pending.status = FileReadStatus::kUnreadable;
        pending.error = EINVAL;
    }
    CsLocker locker(lock);
    int result;
    try {
        result = LoadPrepared(category, job, pending, loaded, released);
    } catch (...) {
        if (CategoryState* state = records.Find(category)) {
            state->failedFile = pending.stamp;
        }
        throw;
    }
    if (result != kOk && job.isNew) {
        released.Add(std::move(job.object));
    }
    return result;
}

int CfgMgrImpl::LoadPrepared(u64 category, FileJob& job, PendingLoad& pending, CfgDataPtr& loaded,
                             Released& released) {
    pending.handOver = job.isNew;
    const int result = job.isNew ? LoadObject(category, *job.object, pending)
                                 : ReloadInPlace(category, *job.object, pending, released);
    if (result != kOk) {
        if (job.isNew) {
            records.RecordLoadFailure(category, pending, result);
        }
        return result;
    }
    if (job.isNew) {
        Store(category, job.object, released);
    }
    records.RecordSuccess(category);
    records.RecordWarnings(category, pending);
    loaded = job.object;
    return kOk;
}

int CfgMgrImpl::LoadObject(u64 category, CfgData& object, PendingLoad& pending) {
    try {
        ScopedPending<PendingLoad> scope(&pending);
        return object.Load(pending.path);
    } catch (...) {
        records.RecordException(category, pending.path, HostCall::kLoading);
        throw;
    }
}

int CfgMgrImpl::ReloadInPlace(u64 category, CfgData& held, PendingLoad& pending,
                              Released& released) {
    // A held object reloads in place, so that every holder sees the new
    // content. The file goes into a new object first: one the object cannot
    // use then never touches it, whatever it would make of its own content.
    CfgDataFactory* known = FactoryFor(category);
    CfgDataPtr trial;
    try {
        trial = known != nullptr ? MakeObject(*known, category) : CfgDataPtr();
    } catch (...) {
        records.RecordException(category, pending.path, HostCall::kLoading);
        throw;
    }
    if (trial) {
        released.Add(trial);
        const int tried = LoadObject(category, *trial, pending);
        if (tried != kOk) {
            records.RecordLoadFailure(category, pending, tried);
            return tried;
        }
        pending.report = CfgError();
        pending.warnings.clear();  // the held object's own load says them again
    }
    // The held object may still refuse what a new one took; it then gets
    // back what it held, from its own saved form.
    Snapshot before;
    try {
        before.Take(held);
    } catch (...) {
        records.RecordException(category, pending.path, HostCall::kLoading);
        throw;
    }
    if (!trial && !before.IsTaken() && !IsSoundDocument(pending, pending.path)) {
        // No new object to try it on, and content that cannot be saved could
        // not be restored: only a sound document is offered to it.
        records.RecordLoadFailure(category, pending, kFailed);
        return kFailed;
    }
    int result;
    pending.handOver = true;
    try {
        ScopedPending<PendingLoad> scope(&pending);
        result = held.Load(pending.path);
    } catch (...) {
        records.RecordException(category, pending.path, HostCall::kLoading, before.Restore(held));
        throw;
    }
    if (result != kOk) {
        records.RecordLoadFailure(category, pending, result, before.Restore(held));
    }
    return result;
}

int CfgMgrImpl::SaveCategory(u64 category, SaveBatch& batch) {
    PendingSave pending;
    SaveRequest request;
    request.flushDirectory = false;  // once for the batch
    std::string unflushed;
    KnownFile* file = nullptr;
    {
        CsLocker locker(lock);
        const CfgDataPtr object = Held(category);
        if (!object) {
            return kNothingToSave;
        }
        int result;
        try {
            std::wstring name;
            object->GetFileName(name);
            file = &FileOf(category, name);
            pending.path = PathOf(name);
            if (pending.path.empty()) {
                return kEmptyPath;
            }
            ScopedPending<PendingSave> scope(&pending);
            result = object->Save(pending.path);
        } catch (...) {
            records.RecordException(category, pending.path, HostCall::kSaving);
            throw;
        }
        if (result != kOk) {
            CfgError& report = pending.report;
            if (report.kind == CfgError::kNone) {
                report.kind = CfgError::kNotSaved;
                report.code = result;
                report.path = NativeForm(pending.path);
                report.message = LineText(report.path) +
                                 L": not saved: the object's Save answered " +
                                 std::to_wstring(result);
            }
            records.RecordFailure(category, report);
            return result;
        }
        if (!pending.captured) {
            // An overridden Save that wrote the file by other means: what is
            // there now is the manager's own.
            records.RecordSuccess(category);
            if (file->hasNative) {
                StampedRead read;
                ReadStamped(file->native, read);
                file->seen.Saw(file->native, read);
            }
            return kOk;
        }
        if (const CategoryState* state = records.Find(category)) {
            if (state->keepFile) {
                request.keep = BadFileRules(state->failedFile);
            }
            unflushed = state->unflushedDirectory;
        }
    }
    SaveFailure outcome;
    bool written = false;
    if (!file->hasNative || (!dir.empty() && nativeDir.empty())) {
        outcome.step = SaveFailure::kCreate;
        outcome.error = EINVAL;
    } else if (IsUnchanged(*file, pending.bytes)) {
        if (!unflushed.empty()) {
            outcome.replaced = true;
            outcome.directory = unflushed;
            batch.Add(category, pending.path, outcome);
            return kOk;
        }
        CsLocker locker(lock);
        records.RecordSuccess(category);
        return kOk;
    } else if (!nativeDir.empty() && (outcome.error = MakeDirectories(nativeDir, true)) != 0) {
        // The directory may have been removed since the last save.
        outcome.step = SaveFailure::kCreate;
    } else {
        KeepUnseenEdit(*file, request.keep);
        request.data = pending.bytes.data();
        request.size = pending.bytes.size();
        const std::int64_t takenAt = StampClockNow();
        written = WriteFileAtomically(file->native, request, outcome);
        if (outcome.replaced) {
            RememberWritten(*file, pending.bytes, outcome.written, takenAt);
        }
        watch.Arm();  // the save may have made the directory
    }
    CsLocker locker(lock);
    if (written) {
        // Our own document is at the name: a second save in the batch keeps
        // nothing of it.
        if (CategoryState* state = records.Find(category)) {
            state->keepFile = false;
        }
        batch.Add(category, pending.path, outcome);
        return kOk;
    }
    records.RecordSave(category, pending.path, outcome, written);
    return kFailed;
}

int CfgMgrImpl::FinishBatch(SaveBatch& batch) {
    if (batch.Empty()) {
        return kOk;
    }
    const std::vector<SaveBatch::Save> saves = batch.Flush();
    CsLocker locker(lock);
    int result = kOk;
    for (const SaveBatch::Save& save : saves) {
        const bool durable = save.outcome.step == SaveFailure::kNoStep;
        records.RecordSave(save.category, save.path, save.outcome, durable);
        if (durable && save.outcome.keptSuffix == kEditedSuffix) {
            records.RecordEditKept(save.category, save.path, save.outcome);
        }
        if (!durable) {
            result = kFailed;
        }
    }
    return result;
}

int CfgMgrImpl::UpdateCfgData(const CfgDataPtr& object, bool& taken, Released& released,
                              SaveBatch& batch) {
    taken = false;
    const u64 category = object->GetCategory();
    {
        CsLocker locker(lock);
        if (FactoryFor(category) == nullptr) {
            return kFailed;
        }
        const CfgDataPtr held = Held(category);
        try {
            if (held && held->IsEqual(object.get())) {
                return kOk;
            }
        } catch (...) {
            records.RecordException(category, std::wstring(), HostCall::kComparing);
            throw;
        }
        // The caller's own instance is kept, not a copy, and stays held even
        // when its file could not be written.
        Store(category, object, released);
        taken = true;
    }
    return SaveStored(category, batch);
}

int CfgMgrImpl::AddDefault(u64 category, CfgDataMap& reset, Released& released, SaveBatch& batch) {
    CfgDataPtr fresh;
    {
        CsLocker locker(lock);
        CfgDataFactory* known = FactoryFor(category);
        if (known == nullptr) {
            return kOk;
        }
        try {
            if (const CfgDataPtr held = Held(category)) {
                // Reset in place; the file keeps its content until the next save.
                held->InitDefault();
                reset.emplace(category, held);
                return kOk;
            }
            if (!(fresh = MakeObject(*known, category))) {
                return kOk;
            }
            fresh->InitDefault();
        } catch (...) {
            records.RecordException(category, std::wstring(), HostCall::kResetting);
            throw;
        }
        Store(category, fresh, released);
        reset.emplace(category, fresh);
    }
    return SaveStored(category, batch);
}

int CfgMgrImpl::SaveStored(u64 category, SaveBatch& batch) {
    const int saved = SaveCategory(category, batch);
    if (saved != kNothingToSave) {
        return saved;
    }
    // Let go before it could be saved: no success to report.
    CsLocker locker(lock);
    CfgError error;
    error.kind = CfgError::kNotSaved;
    error.message = L"category " + std::to_wstring(category) +
                    L": not saved: the object was let go before its save";
    records.RecordFailure(category, error);
    return kFailed;
}

std::vector<FileLook> CfgMgrImpl::PlanLooks() {
    CsLocker locker(lock);
    const std::vector<u64> categories = Registered();
    CfgDataFactory* known = factory.load();
    std::vector<FileLook> looks;
    looks.reserve(categories.size());
    std::wstring name;
    for (u64 category : categories) {
        FileLook look;
        look.category = category;
        const CfgDataPtr held = Held(category);
        look.held = bool(held);
        try {
            if (held) {
                held->GetFileName(name);
            } else if (const auto file = files.find(category);
                       file != files.end() && file->second.named) {
                name = file->second.name;
            } else if ((look.fresh = MakeObject(*known, category))) {
                look.fresh->GetFileName(name);
            } else {
                continue;
            }
        } catch (...) {
            records.RecordException(category, std::wstring(), HostCall::kLoading);
            throw;
        }
        look.file = &FileOf(category, name);
        if (look.file->hasNative) {
            looks.push_back(std::move(look));
        }
    }
    return looks;
}

int CfgMgrImpl::TakeIn(FileLook& look, CfgDataMap& loaded, Released& released) {
    // Seen from here on, so that a file that fails, or throws, is tried
    // again only once it changes again.
    KnownFile& file = *look.file;
    file.seen.Saw(file.native, look.read);
    PendingLoad pending;
    pending.path = PathOf(file.name);
    pending.status = look.read.status;
    pending.error = look.read.error;
    pending.stamp = look.read.stamp;
    pending.bytes.swap(look.read.bytes);
    CsLocker locker(lock);
    if (pending.status == FileReadStatus::kMissing) {
        DescribeReadFailure(pending.status, pending.error, pending.stamp, pending.path,
                            pending.report);
        records.RecordLoadFailure(look.category, pending, kFailed);
        return kFailed;
    }
    CfgDataFactory* known = FactoryFor(look.category);
    CfgDataPtr object = std::move(look.fresh);
    try {
        if (!object && known != nullptr) {
            object = MakeObject(*known, look.category);
        }
    } catch (...) {
        records.RecordException(look.category, pending.path, HostCall::kLoading);
        throw;
    }
    if (!object) {
        return kFailed;
    }
    // A new object, put in the held one's place only once it loaded: a
    // thread still using the old one keeps it whole.
    pending.handOver = true;
    const int result = LoadObject(look.category, *object, pending);
    if (result != kOk) {
        records.RecordLoadFailure(look.category, pending, result);
        released.Add(std::move(object));
        return result;
    }
    Store(look.category, object, released);
    records.RecordSuccess(look.category);
    records.RecordWarnings(look.category, pending);
    loaded[look.category] = std::move(object);
    return kOk;
}

void CfgMgrImpl::Store(u64 category, const CfgDataPtr& object, Released& released) {
    data.Put(category, object);
    released.TakeRetired(data);
}

void CfgMgrImpl::Drop(u64 category, Released& released) {
    data.Remove(category);
    released.TakeRetired(data);
}

void CfgMgrImpl::DropAll(Released& released) {
    data.RemoveAll();
    released.TakeRetired(data);
}

void CfgMgrImpl::KeepHeld(CfgDataMap& told, const CategorySet& stored) {
    for (auto entry = told.begin(); entry != told.end();) {
        const CfgDataPtr held = Held(entry->first);
        const bool kept = stored.count(entry->first) != 0 ? held == entry->second : bool(held);
        entry = kept ? std::next(entry) : told.erase(entry);
    }
}

void CfgMgrImpl::ClearAll(Released& released) {
    CsLocker io(ioLock);
    CsLocker locker(lock);
    DropAll(released);
}

bool CfgMgrImpl::CheckCategory(u64 category, std::vector<CfgError>& problems) {
    CfgDataPtr object;  // let go after the lock, like every object a call drops
    PendingLoad pending;
    {
        CsLocker locker(lock);
        CfgDataFactory* known = FactoryFor(category);
        if (known == nullptr) {
            return true;
        }
        object = MakeObject(*known, category);
        if (object) {
            std::wstring name;
            object->GetFileName(name);
            pending.path = PathOf(name);
        }
    }
    if (!object || pending.path.empty()) {
        problems.push_back(Untried(category, object ? kEmptyPath : kFailed));
        return false;
    }
    ReadPending(pending);
    pending.handOver = true;
    int result;
    {
        CsLocker locker(lock);
        ScopedPending<PendingLoad> scope(&pending);
        result = object->Load(pending.path);
    }
    if (result != kOk) {
        if (pending.report.kind == CfgError::kNone) {
            pending.report = Untried(category, result);
            pending.report.path = NativeForm(pending.path);
            pending.report.message = LineText(pending.report.path) +
                                     L": the object's Load answered " + std::to_wstring(result);
        }
        problems.push_back(pending.report);
        return false;
    }
    problems.insert(problems.end(), pending.warnings.begin(), pending.warnings.end());
    return pending.warnings.empty();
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
    // The first call may have replaced or removed the observer, or emptied
    // the map.
    TellLoaded(mgr, reset);
}

namespace {

// Keeps the first nonzero result of several.
void KeepFirstFailure(int& first, int result) {
    if (first == kOk && result != kOk && result != kNothingToSave) {
        first = result;
    }
}

// The saves of one call, finished when the call is: their directories
// flushed and their records made before it returns, also when host code
// throws, so that no save it made is left unflushed or unsaid.
class SavingCall {
  public:
    explicit SavingCall(CfgMgrImpl& impl) : impl_(impl) {}
    ~SavingCall() {
        if (!finished_) {
            try {
                impl_.FinishBatch(batch_);
            } catch (...) {
                // The exception already on its way is the one to report.
            }
        }
    }
    SavingCall(const SavingCall&) = delete;
    SavingCall& operator=(const SavingCall&) = delete;

    SaveBatch& Batch() { return batch_; }
    // Keeps in `first` a failure of the flush, after those of the saves.
    void Finish(int& first) {
        finished_ = true;
        KeepFirstFailure(first, impl_.FinishBatch(batch_));
    }

  private:
    CfgMgrImpl& impl_;
    SaveBatch batch_;
    bool finished_ = false;
};

}  // namespace

CfgMgr::CfgMgr() : impl_(std::make_unique<CfgMgrImpl>()) {}

CfgMgr::~CfgMgr() {
    Released released;
    impl_->ClearAll(released);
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
    std::string native;
    if (!ToNativePath(stored, native)) {
        native.clear();
    }
    CsLocker io(impl_->ioLock);
    CsLocker locker(impl_->lock);
    impl_->dir.swap(stored);
    impl_->nativeDir = native;
    ++impl_->dirGeneration;
    impl_->watch.Follow(native);
    return kOk;
}

int CfgMgr::Load(CategorySet* failed) {
    if (failed != nullptr) {
        failed->clear();
    }
    CfgDataMap loaded;
    Released released;
    {
        CsLocker io(impl_->ioLock);
        std::vector<u64> categories;
        {
            CsLocker locker(impl_->lock);
            categories = impl_->Registered();
        }
        impl_->files.reserve(categories.size());  // grown once, not step by step
        for (u64 category : categories) {
            CfgDataPtr object;
            if (impl_->LoadCategory(category, object, released) == kOk) {
                loaded.emplace_hint(loaded.end(), category, std::move(object));
            } else if (failed != nullptr) {
                failed->insert(category);
            }
        }
    }
    released.LetGo();
    impl_->TellLoaded(this, loaded);
    return kOk;
}

int CfgMgr::Load(u64 category) {
    CfgDataMap loaded;
    Released released;
    {
        CsLocker io(impl_->ioLock);
        CfgDataPtr object;
        const int result = impl_->LoadCategory(category, object, released);
        if (result != kOk) {
            return result;
        }
        loaded.emplace(category, std::move(object));
    }
    released.LetGo();
    impl_->TellLoaded(this, loaded);
    return kOk;
}

int CfgMgr::Save() {
    CsLocker io(impl_->ioLock);
    std::vector<u64> categories;
    {
        CsLocker locker(impl_->lock);
        categories = impl_->Registered();
    }
    SavingCall call(*impl_);
    int first = kOk;
    for (u64 category : categories) {
        KeepFirstFailure(first, impl_->SaveCategory(category, call.Batch()));
    }
    call.Finish(first);
    return first;
}

int CfgMgr::Save(u64 category) {
    CsLocker io(impl_->ioLock);
    SavingCall call(*impl_);
    int result = impl_->SaveCategory(category, call.Batch());
    if (result == kNothingToSave) {
        result = kFailed;
    }
    call.Finish(result);
    return result;
}

int CfgMgr::Save(const CategorySet& categories) {
    CsLocker io(impl_->ioLock);
    SavingCall call(*impl_);
    int first = kOk;
    for (u64 category : categories) {
        KeepFirstFailure(first, impl_->SaveCategory(category, call.Batch()));
    }
    call.Finish(first);
    return first;
}

int CfgMgr::ReloadChanged(CategorySet* reloaded, CategorySet* failed) {
    for (CategorySet* set : {reloaded, failed}) {
        if (set != nullptr) {
            set->clear();
        }
    }
    CfgDataMap loaded;
    Released released;
    int first = kOk;
    {
        CsLocker io(impl_->ioLock);
        // Drained first: a change made from here on wakes the host again.
        impl_->watch.Drain();
        std::vector<FileLook> looks = impl_->PlanLooks();
        for (FileLook& look : looks) {
            if (!LookAt(look)) {
                continue;
            }
            const int result = impl_->TakeIn(look, loaded, released);
            CategorySet* into = result == kOk ? reloaded : failed;
            if (into != nullptr) {
                into->insert(look.category);
            }
            KeepFirstFailure(first, result);
        }
        for (FileLook& look : looks) {
            if (look.fresh) {
                released.Add(std::move(look.fresh));  // made only to learn a file name
            }
        }
    }
    released.LetGo();
    impl_->TellLoaded(this, loaded);
    return first;
}

int CfgMgr::GetChangeFd() {
    CsLocker io(impl_->ioLock);
    return impl_->watch.Fd();
}

int CfgMgr::GetLastError(u64 category, CfgError& error) {
    CsLocker locker(impl_->lock);
    return impl_->records.GetLastError(category, error);
}

int CfgMgr::GetWarnings(u64 category, std::vector<CfgError>& warnings) {
    CsLocker locker(impl_->lock);
    return impl_->records.GetWarnings(category, warnings);
}

int CfgMgr::Check(std::vector<CfgError>& problems) {
    // Ordered after the saves before it, as a load is; it changes nothing.
    CsLocker io(impl_->ioLock);
    std::vector<u64> categories;
    {
        CsLocker locker(impl_->lock);
        categories = impl_->Registered();
    }
    bool clean = true;
    for (u64 category : categories) {
        clean = impl_->CheckCategory(category, problems) && clean;
    }
    return clean ? kOk : kFailed;
}

int CfgMgr::GetCfgCategories(CategorySet& categories) {
    CsLocker locker(impl_->lock);
    impl_->data.ForEach([&](u64 category, const CfgDataPtr&) { categories.insert(category); });
    return kOk;
}

int CfgMgr::GetCfgData(u64 category, boost::shared_ptr<CfgData>& object) {
    CfgDataPtr held =
        impl_->FactoryFor(category) != nullptr ? impl_->data.Get(category) : CfgDataPtr();
    if (!held) {
        return kNotHeld;
    }
    // The object the caller held before is let go here, outside the
    // look-up: its destructor may call the manager.
    object.swap(held);
    return kOk;
}

int CfgMgr::GetCfgData(const CategorySet& categories, CfgDataList& objects) {
    CsLocker locker(impl_->lock);
    // Straight from the map: a category the current factory no longer knows
    // is handed out all the same.
    for (u64 category : categories) {
        if (CfgDataPtr held = impl_->data.Find(category)) {
            objects.push_back(std::move(held));
        }
    }
    return kOk;
}

int CfgMgr::GetCfgData(CfgDataList& objects) {
    CsLocker locker(impl_->lock);
    impl_->data.ForEach([&](u64, const CfgDataPtr& object) { objects.push_back(object); });
    return kOk;
}

int CfgMgr::SetCfgData(CfgDataList& objects) {
    if (objects.empty()) {
        return kBadArgument;
    }
    int first = kOk;
    // For each category, the given object the manager holds afterwards, or
    // the first given when none was taken.
    CfgDataMap taken;
    CategorySet stored;
    Released released;
    {
        CsLocker io(impl_->ioLock);
        SavingCall call(*impl_);
        for (auto element = objects.begin(); element != objects.end();) {
            if (!*element) {
                ++element;
                continue;
            }
            bool isStored = false;
            const int result = impl_->UpdateCfgData(*element, isStored, released, call.Batch());
            if (result == kFailed && !isStored) {
                ++element;  // a category the factory does not know stays
                continue;
            }
            KeepFirstFailure(first, result);
            const u64 category = (*element)->GetCategory();
            if (isStored) {
                stored.insert(category);
                taken[category] = std::move(*element);
            } else {
                taken.try_emplace(category, std::move(*element));
            }
            element = objects.erase(element);
        }
        call.Finish(first);
    }
    // The objects replaced go first: their destructors may change the map.
    released.LetGo();
    {
        CsLocker locker(impl_->lock);
        impl_->KeepHeld(taken, stored);
    }
    impl_->TellLoaded(this, taken);
    return first;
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
    int first = kOk;
    Released released;
    {
        CsLocker io(impl_->ioLock);
        SavingCall call(*impl_);
        std::vector<u64> categories;
        {
            CsLocker locker(impl_->lock);
            categories = impl_->Registered();
        }
        for (u64 category : categories) {
            KeepFirstFailure(first, impl_->AddDefault(category, reset, released, call.Batch()));
        }
        call.Finish(first);
    }
    released.LetGo();
    impl_->TellFactoryDefault(this, reset);
    return first;
}

int CfgMgr::InitFactoryDefault(const CategorySet& categories) {
    if (categories.empty()) {
        return kBadArgument;
    }
    CfgDataMap reset;
    int first = kOk;
    Released released;
    {
        CsLocker io(impl_->ioLock);
        SavingCall call(*impl_);
        for (u64 category : categories) {
            KeepFirstFailure(first, impl_->AddDefault(category, reset, released, call.Batch()));
        }
        call.Finish(first);
    }
    released.LetGo();
    impl_->TellFactoryDefault(this, reset);
    return first;
}

void CfgMgr::Clear(u64 category) {
    Released released;
    CsLocker io(impl_->ioLock);
    CsLocker locker(impl_->lock);
    if (impl_->FactoryFor(category) != nullptr) {
        impl_->Drop(category, released);
    }
}

void CfgMgr::Clear() {
    Released released;
    impl_->ClearAll(released);
}

}  // namespace Vela
