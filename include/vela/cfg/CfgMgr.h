// CfgMgr is the configuration manager. It holds at most one shared object per
// category, loads each from its file in the configuration directory and saves
// it back, hands out the very instances it holds (never copies), takes changed
// objects back and saves what differs, brings categories to their factory
// defaults, and tells a CfgMgrObserver which categories a call brought in.
//
// The factory and the observer belong to the host, which keeps them alive as
// long as the manager may use them; the manager never deletes them. Every
// operation but SetObserver, SetDataFactory and GetDataFactory holds the
// manager's re-entrant lock for its whole duration, file work included. The
// observer is always called after the lock is released, on the calling
// thread, so it may call the manager again. The lock guards the manager's map,
// not the objects: holders use shared objects without it.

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
/// Shared configuration objects in the order they were appended.
typedef std::list<boost::shared_ptr<CfgData>> CfgDataList;
/// Shared configuration objects by ascending category.
typedef std::map<u64, boost::shared_ptr<CfgData>> CfgDataMap;

/// Told which categories a call of the manager brought in. Written by the
/// host; the manager never destroys an observer.
class VELA_EXPORT CfgMgrObserver {
public:
    /// `loaded` holds the manager's own objects for every category that a
    /// Load, SetCfgData, SetNewLoaded or InitFactoryDefault brought in; never
    /// empty.
    virtual void OnCfgLoaded(CfgMgr* mgr, CfgDataMap& loaded) = 0;
    /// `loaded` holds the categories InitFactoryDefault reset; called right
    /// before OnCfgLoaded with the same map.
    virtual void OnCfgFactoryDefault(CfgMgr* mgr, CfgDataMap& loaded) = 0;

protected:
    CfgMgrObserver() {}
    CfgMgrObserver(const CfgMgrObserver&) {}
    CfgMgrObserver& operator=(const CfgMgrObserver&) { return *this; }
    ~CfgMgrObserver() {}
};

/// The configuration manager: one shared object per category.
class VELA_EXPORT CfgMgr {
public:
    CfgMgr();
    /// Releases the manager's references; objects other holders share live
    /// on. Neither the factory nor the observer is touched.
    virtual ~CfgMgr();
    CfgMgr(const CfgMgr&) = delete;
    CfgMgr& operator=(const CfgMgr&) = delete;

    /// Sets who is told; null means nobody. Takes no lock.
    void SetObserver(CfgMgrObserver* observer);
    /// Sets the factory that knows the categories. Takes no lock.
    void SetDataFactory(CfgDataFactory* factory);
    /// The factory set, or null. Takes no lock.
    CfgDataFactory* GetDataFactory();
    /// Stores the configuration directory without one trailing backslash.
    /// 0; 104 when `dir` is empty.
    int SetDir(const std::wstring& dir);

    /// Loads every registered category in registration order: held objects
    /// in place, new ones for the rest. Empties `failed` (which may be null)
    /// and fills it with the categories that did not load. Always 0.
    int Load(CategorySet* failed);
    /// Loads one category: 0; 1 when no factory, not registered or no object
    /// made; 1501 for an empty path; otherwise the object's Load result.
    int Load(u64 category);
    /// Saves every held object of a registered category. Always 0.
    int Save();
    /// Saves one category: 0; 1 when no factory, not registered or not held;
    /// 1501 for an empty path; otherwise the object's Save result.
    int Save(u64 category);
    /// Saves the held categories of `categories`, ascending. Always 0.
    int Save(const CategorySet& categories);

    /// Adds every held category to `categories`. Always 0.
    int GetCfgCategories(CategorySet& categories);
    /// 0 with `object` set to the held object; 121 when no factory, not
    /// registered or not held, with `object` untouched.
    int GetCfgData(u64 category, boost::shared_ptr<CfgData>& object);
    /// Appends the held objects of `categories`, ascending. Always 0.
    int GetCfgData(const CategorySet& categories, CfgDataList& objects);
    /// Appends every held object, by ascending category. Always 0.
    int GetCfgData(CfgDataList& objects);
    /// Takes each object of `objects` whose category is registered: stores
    /// and saves it when it differs from the held one (or none is held), and
    /// removes it from the list. Objects not taken stay, in order. 0; 104 for
    /// an empty list.
    int SetCfgData(CfgDataList& objects);
    /// Reports the held object of `category` to the observer again. Always 0.
    int SetNewLoaded(u64 category);
    /// Reports the held objects of `categories` to the observer. Always 0.
    int SetNewLoaded(const CategorySet& categories);

    /// Brings every registered category to its factory defaults: held
    /// objects in place (their files untouched), new objects saved. Always 0.
    int InitFactoryDefault();
    /// The same for `categories`, ascending. 0; 104 for an empty set.
    int InitFactoryDefault(const CategorySet& categories);
    /// Drops the held object of a registered category. No file is touched.
    void Clear(u64 category);
    /// Drops every held object. No file is touched.
    void Clear();

private:
    std::unique_ptr<CfgMgrImpl> impl_;
};

}  // namespace Vela

#endif  // VELA_CFG_CFGMGR_H_
