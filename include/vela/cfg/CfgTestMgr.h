// CfgTestMgr holds one old/new pair of configuration objects per category and
// tests the pairs for equality. It owns the objects of its pairs and destroys
// them when told to and when it is destroyed. It takes no lock: callers that
// share one between threads serialise their calls.

#ifndef VELA_CFG_CFGTESTMGR_H_
#define VELA_CFG_CFGTESTMGR_H_

#include <memory>

#include <vela/cfg/CfgData.h>
#include <vela/platform/Types.h>

namespace Vela {

class CfgTestMgrImpl;

/// Old/new pairs of configuration objects, by category.
class VELA_EXPORT CfgTestMgr {
public:
    CfgTestMgr();
    /// Destroys every held object: Clear(1).
    virtual ~CfgTestMgr();
    CfgTestMgr(const CfgTestMgr&) = delete;
    CfgTestMgr& operator=(const CfgTestMgr&) = delete;

    /// Takes over `oldData` and `newData` as the pair of their category: 0.
    /// 104, with both left to the caller, when either is null, the categories
    /// differ, both are one object, or the category already has a pair.
    int AddCfgData(CfgData* oldData, CfgData* newData);
    /// Takes over `data` as the old object and its Clone() as the new one: 0.
    /// 104 when `data` is null, the clone is null, of another category or
    /// `data` itself, or the category already has a pair; a clone made is
    /// then destroyed and `data` stays the caller's.
    int AddCfgData(CfgData* data);
    /// The pair's old object (still owned here), or null.
    CfgData* GetOldCfgData(u64 category);
    /// The pair's new object (still owned here), or null.
    CfgData* GetNewCfgData(u64 category);
    /// The old object's IsEqual for the new one; 0 when there is no pair.
    int Test(u64 category);
    /// 1 when every pair is equal (or there is none); stops at the first
    /// pair that differs and gives 0.
    int Test();
    /// Removes the category's pair, destroying its objects (old first) when
    /// `destroy` is nonzero.
    void Clear(u64 category, int destroy);
    /// Removes every pair, destroying the objects when `destroy` is nonzero.
    void Clear(int destroy);

private:
    std::unique_ptr<CfgTestMgrImpl> impl_;
};

}  // namespace Vela

#endif  // VELA_CFG_CFGTESTMGR_H_
