#ifndef VELA_CFG_CFGMGR_H_
#define VELA_CFG_CFGMGR_H_

#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include <vela/Result.h>
#include <vela/cfg/CfgData.h>
#include <vela/cfg/CfgDataFactory.h>
#include <vela/cfg/CfgError.h>
#include <vela/platform/Types.h>

namespace Vela {

class CfgMgr;
class CfgMgrImpl;

/// An ordered set of categories; the manager visits it in ascending order.
typedef std::set<u64> CategorySet;
/// Shared configuration objects, in the order they were appended.
typedef std::list<boost::shared_ptr<CfgData>> CfgDataList;
/// Shared configuration objects by ascending category; how the observer is
/// told about objects.
typedef std::map<u64, boost::shared_ptr<CfgData>> CfgDataMap;

/// Told which categories a call of a CfgMgr brought in. Written by the host.
///
/// The manager calls the observer on the thread that called the manager,
/// after it has released its locks, so the observer may call the manager
/// again. The maps it receives hold shared objects, never copies (the
/// manager's own, except that SetCfgData reports the objects handed to it),
/// and live only for the length of the call. The manager never destroys an
/// observer; the host keeps it alive while the manager may use it.
class VELA_EXPORT CfgMgrObserver {
  public:
    /// `loaded` maps every category that a Load, SetCfgData, SetNewLoaded or
    /// InitFactoryDefault call brought in to its shared object; never empty.
    virtual void OnCfgLoaded(CfgMgr* mgr, CfgDataMap& loaded) = 0;
    /// `loaded` maps the categories that InitFactoryDefault reset to their
    /// shared objects; called right before OnCfgLoaded with the same map.
    virtual void OnCfgFactoryDefault(CfgMgr* mgr, CfgDataMap& loaded) = 0;

  protected:
    /// For the host's concrete observers.
    CfgMgrObserver() = default;
    /// There is nothing to copy.
    CfgMgrObserver(const CfgMgrObserver&) = default;
    /// There is nothing to copy.
    CfgMgrObserver& operator=(const CfgMgrObserver&) = default;
    /// Not virtual: the host destroys its observers through their own type.
    ~CfgMgrObserver() = default;
};

/// The configuration manager: at most one shared object per category.
///
/// The manager loads each category that its factory knows from one file in
/// the configuration directory (the directory, a backslash, the object's file
/// name) and saves it back, hands out the very instances it holds (never
/// copies), takes changed objects back and saves what differs, brings
/// categories to their factory defaults, and tells its CfgMgrObserver which
/// categories a call brought in.
///
/// Ownership: objects are shared through boost::shared_ptr between the
/// manager, the host and the observer's maps; an object lives as long as any
/// holder keeps it. The factory and the observer belong to the host, which
/// keeps them alive while the manager may use them; the manager never
/// deletes them.
///
/// Failures: a load or save that fails is recorded for its category, and
/// GetLastError() says which file, what and where, in one line a host can
/// log. A failed reload leaves the held object with the content it had
/// before. A save that replaces a file the category's last load could not
/// use (for any reason but a missing file) first keeps that file's bytes
/// beside it as `<name>.bad`. A save that replaces a file changed on disk
/// since the manager last read or wrote it first keeps that file's bytes as
/// `<name>.edited` (`.bad` is kept instead where both are due), and the
/// error record says kEditKept; where the bytes cannot be kept, the save
/// fails and the file stays. Saves report failure.
///
/// Exceptions: an operation may throw std::bad_alloc, and lets through
/// whatever host code throws. Then the manager's locks are released, the
/// observer is not told about that call, the categories the call handled
/// before keep what they got, later categories are not tried, and a held
/// object whose reload threw keeps the content it had before. GetLastError()
/// records kException for the category whose host code threw while the
/// manager loaded, saved, reset or compared it: a creator, GetFileName, the
/// object's Load, Reset or LoadXml, the SaveXml that keeps a held object's
/// content during its reload, the object's Save or SaveXml, InitDefault, or
/// the held object's IsEqual in SetCfgData. What the observer throws is not
/// recorded: the categories it hears of were handled.
///
/// Threads: every operation may be called from any thread, but
/// SetObserver(), SetDataFactory() and GetDataFactory(), which take no lock
/// and are meant for setting up. The manager has two re-entrant locks. Its
/// data lock guards the map, the directory and the error records, and every
/// call into an object or the factory (a creator, GetFileName, Load and Save
/// with the LoadXml and SaveXml they make, IsEqual, InitDefault) is made
/// under it, so the manager serialises its own calls into objects. Its I/O
/// lock is taken first, and held for the whole call, by Load, Save,
/// ReloadChanged, SetCfgData, InitFactoryDefault, Clear, SetDir and
/// GetChangeFd: these run one at a time, in the order they took it, and
/// their files reach the disk in that order; it also guards what the
/// manager knows of its files. File work is done without the data lock: a load reads its file
/// before taking it for the object, and a save writes, flushes and renames
/// after releasing it. GetCfgData of one category takes no lock at all, and
/// the other forms of GetCfgData, GetCfgCategories, GetLastError and
/// SetNewLoaded take only the data lock, so none of them waits for a disk;
/// during a call that handles several categories they may find some
/// handled and the rest not yet. Host code that the manager calls runs with
/// both locks held: it must not wait for another thread that uses the same
/// manager (that deadlocks), and should not call the manager's Load, Save,
/// SetCfgData, InitFactoryDefault, Clear or SetDir itself: on the same
/// thread such a call nests inside the one that called the host, and does
/// its file work before that call's and with the data lock held. The
/// observer is called after both locks are released. The locks guard the
/// manager's map, not the objects: holders use shared objects without them,
/// and a reload or a reset changes a held object in place.
///
/// Look-ups without a lock: threads that call GetCfgData(category, object)
/// at once neither wait for each other nor for the manager's other calls,
/// and write no memory they share but the reference count of the object
/// they take. The manager's reference to each held object sits in a record
/// of its own that never changes; a change of the map puts a new record in
/// the category's place (or none) at once, so a look-up that starts after
/// the change returned finds the new object. Each look-up announces the
/// record it copies from in a slot of its thread, and the call that
/// replaced a record frees it once no slot announces it: after releasing
/// its locks (an object's destructor may call the manager) and before it
/// tells the observer and returns, so that no reference of the manager's
/// to a replaced or cleared object outlives the call. The slots are made on
/// a thread's first look-up and reused after the thread ends; the manager
/// starts no thread.
class VELA_EXPORT CfgMgr {
  public:
    /// A manager with no factory, no observer, no directory and no object.
    /// Nothing is read from disk.
    CfgMgr();
    /// Releases the manager's references; objects that other holders share
    /// live on. Neither the factory nor the observer is touched or told.
    virtual ~CfgMgr();
    CfgMgr(const CfgMgr&) = delete;
    CfgMgr& operator=(const CfgMgr&) = delete;

    /// Sets who is told about loaded categories; null means nobody. Not
    /// owned. Takes no lock.
    void SetObserver(CfgMgrObserver* observer);
    /// Sets the factory that knows the categories and makes new objects. Not
    /// owned; the held objects are not touched. Takes no lock.
    void SetDataFactory(CfgDataFactory* factory);
    /// @return the factory set, or null. Takes no lock.
    CfgDataFactory* GetDataFactory();
    /// Stores the configuration directory, without one trailing backslash.
    /// Counts from the next operation on; nothing is read or made here.
    /// @return Result::kOk; Result::kBadArgument (104) when `dir` is empty (the
    ///         stored directory stays).
    int SetDir(const std::wstring& dir);

    /// Loads every registered category, in registration order: held objects
    /// in place (every holder sees the new content), new objects for the
    /// rest, kept only when they loaded. A held object whose reload fails
    /// keeps the content it had: its file goes into a new object from the
    /// category's creator first, and the held one is loaded from the same
    /// bytes only when that succeeded. Should the held one refuse what the
    /// new one took, it gets back what it held from its own saved form, and
    /// the error record says when it could not. Empties `failed` (which may
    /// be null) and fills it with the categories that did not load; then
    /// tells the observer about the ones that did.
    /// @return Result::kOk, always; GetLastError() says why a category failed.
    int Load(CategorySet* failed);
    /// Loads one category as Load(CategorySet*) does, then tells the
    /// observer about it.
    /// @return Result::kOk; Result::kFailed when no factory is set, the
    ///         category is not registered, no object was made, or the file
    ///         could not be read or is not a configuration document (with a
    ///         directory set and an empty file name, the path names the
    ///         directory, which is no document); Result::kEmptyPath (1501)
    ///         when no directory is set and the object's file name is empty;
    ///         otherwise the nonzero result of the object's LoadXml.
    int Load(u64 category);
    /// Saves every held object of a registered category to its file, making
    /// the directory when it is missing. Every category is tried. A document
    /// that is byte for byte the one the manager last read from or wrote to
    /// its file, while the file is still there, is not written at all (no
    /// new file, no flush; an edit made meanwhile stays for
    /// ReloadChanged()), and counts as saved. This holds for every save,
    /// SetCfgData's and InitFactoryDefault's included.
    /// @return Result::kOk; otherwise the first nonzero result of a
    ///         category's save, as Save(u64) gives it.
    int Save();
    /// Saves one category to its file.
    /// @return Result::kOk; Result::kFailed when no factory is set, the
    ///         category is not registered or not held, or the file could not
    ///         be written (the old file is then as it was, but that a failed
    ///         directory flush comes after the new document is in place);
    ///         Result::kEmptyPath (1501) when no directory is set and the
    ///         object's file name is empty; otherwise the object's own
    ///         nonzero Save result.
    int Save(u64 category);
    /// Saves the held objects of `categories`, in ascending order. Every
    /// category is tried; those not held or not registered are skipped.
    /// @return Result::kOk, or the first nonzero save result.
    int Save(const CategorySet& categories);

    /// Takes in hand edits: loads again the registered categories whose file
    /// changed since the manager last read or wrote it (edited in place,
    /// replaced by a rename, or made for a category not held yet). A file
    /// changed when its stamp (device, inode, size, modification and change
    /// times) and its bytes differ from those last seen; a file the manager
    /// has never read or written at its current path (a new manager, a new
    /// directory) counts as changed. The manager's own saves are never
    /// changes; another manager's or process's are.
    ///
    /// Unlike Load, each changed file goes into a new object from the
    /// category's creator, which takes the held one's place in the map only
    /// once it loaded (the old one is let go after the locks are released):
    /// a thread still using the old instance keeps it whole and unchanged.
    /// A failed load leaves the held object as it is, with the error record
    /// and the `.bad` rule as for Load, and that file is tried again only
    /// once it changes again. A file that is gone is a failure (kMissing) of
    /// a held category, reported by the first call that finds it gone. The
    /// observer is told once, with every category reloaded and its new
    /// object. When host code throws, the call ends there: objects swapped in
    /// already stay, and the observer is not told.
    ///
    /// With nothing changed no file is read: about one stat a category. It
    /// takes the I/O lock as Load does; readers never wait for its file work.
    /// `reloaded` and `failed`, when not null, are cleared and filled.
    /// @return Result::kOk, or the first failure's result.
    int ReloadChanged(CategorySet* reloaded, CategorySet* failed);
    /// A descriptor that becomes readable when something in the configuration
    /// directory may have changed, for the host's own poll or epoll loop,
    /// which then calls ReloadChanged(); that drains it. Non-blocking,
    /// close-on-exec, owned by the manager and valid until it is destroyed;
    /// it follows SetDir(), and a directory that does not exist yet is
    /// watched once a save makes it (or ReloadChanged() finds it). It is a
    /// hint only: the manager's own saves wake it too, and missed, merged or
    /// doubled events or a queue overflow change nothing, since the files'
    /// stamps decide. Files in subdirectories, and a file that is a link to
    /// another directory, are not watched: a host that keeps them there calls
    /// ReloadChanged() on a timer or a signal as well. No thread is started.
    /// @return the descriptor; -1 when no directory is set or no watch can be
    ///         made (then call ReloadChanged() on a timer or a signal).
    int GetChangeFd();

    /// Gives the warnings of the last load of `category`: values that could
    /// not be read or broke their rule and were replaced by their default
    /// (kValueInvalid, with the file, the line and column of the value and
    /// the value in `found`), in the order the file holds them. A load with
    /// warnings succeeded, but counts as one that could not use the file:
    /// the next save keeps the file's bytes as `<name>.bad`.
    /// @return Result::kOk with the warnings appended to `warnings`;
    ///         Result::kNotHeld (121) when that load had none, failed, or
    ///         none was made.
    int GetWarnings(u64 category, std::vector<CfgError>& warnings);
    /// Reads every registered category's file into a new object made by its
    /// creator, the way Load reads it, holding nothing, saving nothing and
    /// changing no record, and appends every failure and every warning to
    /// `problems`, the host's own rules included: what a host's
    /// `--check-config` needs. A file that is missing is a failure
    /// (kMissing) too. A category whose creator makes no object, or whose
    /// object names no file, gives a kRefused record with code 1 or 1501.
    /// Exceptions from host code are let through.
    /// @return Result::kOk when there were none; Result::kFailed otherwise.
    int Check(std::vector<CfgError>& problems);

    /// Says why the last load or save of `category` failed, or what a save
    /// that succeeded must tell: that it kept an edit it had not seen
    /// (kEditKept, with `keptAs`), or that it could not keep the file's owner
    /// or group, which a saver that is not root cannot give its new file
    /// (kOwnerChanged).
    /// @return Result::kOk with `error` filled when it failed, kept an edit
    ///         or lost the owner or group; Result::kNotHeld (121) with
    ///         `error` untouched when it succeeded otherwise or none was
    ///         tried. A later success clears it.
    int GetLastError(u64 category, CfgError& error);

    /// Adds every held category to `categories`, which is not emptied.
    /// @return Result::kOk, always.
    int GetCfgCategories(CategorySet& categories);
    /// Sets `object` to the held object of `category`, shared. Takes no
    /// lock. The object `object` held before is let go after the look-up,
    /// so its destructor may call the manager.
    /// @return Result::kOk; Result::kNotHeld (121) when no factory is set, the
    ///         category is not registered or not held, with `object` left
    ///         as it was.
    int GetCfgData(u64 category, boost::shared_ptr<CfgData>& object);
    /// Appends the held objects of `categories` to `objects`, in ascending
    /// category order; categories not held are skipped. Unlike the single
    /// form, it does not ask the factory: an object held for a category the
    /// current factory no longer knows is handed out too.
    /// @return Result::kOk, always.
    int GetCfgData(const CategorySet& categories, CfgDataList& objects);
    /// Appends every held object to `objects`, by ascending category,
    /// without asking the factory.
    /// @return Result::kOk, always.
    int GetCfgData(CfgDataList& objects);
    /// Takes back the objects of `objects`, front to back. An object whose
    /// category is registered is stored when none is held or the held one's
    /// IsEqual says it differs, and is then saved at once; it is taken out
    /// of the list either way. Empty references and objects of unregistered
    /// categories stay, in order. The objects replaced are let go after the
    /// locks are released, so their destructors may call the manager. Then
    /// the observer is told, for each category, about the given object the
    /// manager holds afterwards (the first given when none was stored), but
    /// of none that it no longer holds by then.
    /// @return Result::kOk, or the first nonzero save result (an object
    ///         stored but let go before its save counts as Result::kFailed);
    ///         Result::kBadArgument (104) when `objects` is empty.
    int SetCfgData(CfgDataList& objects);
    /// Tells the observer about the held object of `category` again, as if
    /// it had just been loaded. No file is read.
    /// @return Result::kOk, always.
    int SetNewLoaded(u64 category);
    /// Tells the observer about the held objects of `categories` again.
    /// @return Result::kOk, always.
    int SetNewLoaded(const CategorySet& categories);

    /// Brings every registered category to its factory defaults, in
    /// registration order: a held object in place (its file untouched until
    /// the next save), otherwise a new object that is held and saved. Then
    /// calls the observer's OnCfgFactoryDefault and OnCfgLoaded with the
    /// categories reset. After a Load that failed for some categories, pass
    /// those to the set form: this one resets every held category too.
    /// @return Result::kOk, or the first nonzero save result.
    int InitFactoryDefault();
    /// The same for the categories of `categories`, in ascending order;
    /// unregistered ones are skipped.
    /// @return Result::kOk, or the first nonzero save result;
    ///         Result::kBadArgument (104) when `categories` is empty.
    int InitFactoryDefault(const CategorySet& categories);
    /// Drops the manager's reference to the object of a registered category.
    /// No file is touched and nobody is told.
    void Clear(u64 category);
    /// Drops every held object. No file is touched and nobody is told. The
    /// objects are let go after the map is empty, so a destructor may call
    /// the manager.
    void Clear();

  private:
    std::unique_ptr<CfgMgrImpl> impl_;
};

}  // namespace Vela

#endif  // VELA_CFG_CFGMGR_H_
