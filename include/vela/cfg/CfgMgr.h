#ifndef VELA_CFG_CFGMGR_H_
#define VELA_CFG_CFGMGR_H_

#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>

#include <boost/shared_ptr.hpp>

#include <vela/cfg/CfgData.h>
#include <vela/platform/Types.h>

namespace Vela {

class CfgDataFactory;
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
/// after it has released its lock, so the observer may call the manager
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
/// Threads: every operation but SetObserver(), SetDataFactory() and
/// GetDataFactory() holds the manager's re-entrant lock for its whole
/// duration, including every file read and write and every call into objects
/// and the factory; those three are meant for setting up before other threads
/// use the manager. The observer is called after the lock is released. The
/// lock guards the manager's map, not the objects: holders use shared objects
/// without it, and a reload or a reset changes a held object in place.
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
    /// @return 0; 104 when `dir` is empty (the stored directory stays).
    int SetDir(const std::wstring& dir);

    /// Loads every registered category, in registration order: held objects
    /// in place (every holder sees the new content), new objects for the
    /// rest, kept only when they loaded. Empties `failed` (which may be null)
    /// and fills it with the categories that did not load; then tells the
    /// observer about the ones that did.
    /// @return 0, always.
    int Load(CategorySet* failed);
    /// Loads one category as Load(CategorySet*) does, then tells the
    /// observer about it.
    /// @return 0; 1 when no factory is set, the category is not registered
    ///         or no object was made; 1501 for an empty file path; otherwise
    ///         the object's own Load result.
    int Load(u64 category);
    /// Saves every held object of a registered category to its file, making
    /// the directory when it is missing. Failures are skipped.
    /// @return 0, always.
    int Save();
    /// Saves one category to its file.
    /// @return 0; 1 when no factory is set, the category is not registered
    ///         or not held; 1501 for an empty file path; otherwise the
    ///         object's own Save result.
    int Save(u64 category);
    /// Saves the held objects of `categories`, in ascending order. Failures
    /// are skipped.
    /// @return 0, always.
    int Save(const CategorySet& categories);

    /// Adds every held category to `categories`, which is not emptied.
    /// @return 0, always.
    int GetCfgCategories(CategorySet& categories);
    /// Sets `object` to the held object of `category`, shared.
    /// @return 0; 121 when no factory is set, the category is not registered
    ///         or not held, with `object` left as it was.
    int GetCfgData(u64 category, boost::shared_ptr<CfgData>& object);
    /// Appends the held objects of `categories` to `objects`, in ascending
    /// category order; categories not held are skipped.
    /// @return 0, always.
    int GetCfgData(const CategorySet& categories, CfgDataList& objects);
    /// Appends every held object to `objects`, by ascending category.
    /// @return 0, always.
    int GetCfgData(CfgDataList& objects);
    /// Takes back the objects of `objects`, front to back. An object whose
    /// category is registered is stored when none is held or the held one's
    /// IsEqual says it differs, and is then saved at once (a failed save is
    /// not reported); it is taken out of the list either way. Empty
    /// references and objects of unregistered categories stay, in order. The
    /// observer is told about every object taken.
    /// @return 0; 104 when `objects` is empty.
    int SetCfgData(CfgDataList& objects);
    /// Tells the observer about the held object of `category` again, as if
    /// it had just been loaded. No file is read.
    /// @return 0, always.
    int SetNewLoaded(u64 category);
    /// Tells the observer about the held objects of `categories` again.
    /// @return 0, always.
    int SetNewLoaded(const CategorySet& categories);

    /// Brings every registered category to its factory defaults, in
    /// registration order: a held object in place (its file untouched until
    /// the next save), otherwise a new object that is held and saved. Then
    /// calls the observer's OnCfgFactoryDefault and OnCfgLoaded with the
    /// categories reset.
    /// @return 0, always.
    int InitFactoryDefault();
    /// The same for the categories of `categories`, in ascending order;
    /// unregistered ones are skipped.
    /// @return 0; 104 when `categories` is empty.
    int InitFactoryDefault(const CategorySet& categories);
    /// Drops the manager's reference to the object of a registered category.
    /// No file is touched and nobody is told.
    void Clear(u64 category);
    /// Drops every held object. No file is touched and nobody is told.
    void Clear();

  private:
    std::unique_ptr<CfgMgrImpl> impl_;
};

}  // namespace Vela

#endif  // VELA_CFG_CFGMGR_H_
