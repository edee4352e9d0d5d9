#ifndef VELA_CFG_CFGTESTMGR_H_
#define VELA_CFG_CFGTESTMGR_H_

#include <memory>

#include <vela/Result.h>
#include <vela/cfg/CfgData.h>
#include <vela/platform/Types.h>

namespace Vela {

class CfgTestMgrImpl;

/// Old/new pairs of configuration objects, at most one per category, and
/// their equality test.
///
/// The test manager owns the objects of its pairs: it destroys them when
/// Clear() is told to and when it is destroyed itself. The pointers that
/// GetOldCfgData() and GetNewCfgData() give stay its own. It is independent
/// of CfgMgr and takes no lock: callers that share one between threads
/// serialise their calls.
///
/// Exceptions: AddCfgData may throw std::bad_alloc, and lets through what
/// Clone() throws; the objects then stay the caller's and no pair is added.
/// Test lets through what IsEqual throws.
class VELA_EXPORT CfgTestMgr {
  public:
    /// An empty test manager.
    CfgTestMgr();
    /// Destroys every held object, as Clear(1) does.
    virtual ~CfgTestMgr();
    CfgTestMgr(const CfgTestMgr&) = delete;
    CfgTestMgr& operator=(const CfgTestMgr&) = delete;

    /// Takes over `oldData` and `newData` as the pair of their category.
    /// @return Result::kOk when stored; Result::kBadArgument (104) when
    ///         either is null, their categories differ, both are one object,
    ///         either is held in a pair already, or the category already has
    ///         a pair. On 104 both stay the caller's.
    int AddCfgData(CfgData* oldData, CfgData* newData);
    /// Takes over `data` as the old object and its Clone() as the new one.
    /// @return Result::kOk when stored; Result::kBadArgument (104) when
    ///         `data` is null or held in a pair already, the clone is null, of
    ///         another category or `data` itself, or the category already has
    ///         a pair. On 104 a clone made is destroyed and `data` stays the
    ///         caller's.
    int AddCfgData(CfgData* data);
    /// @return the old object of the category's pair, still owned here; null
    ///         when the category has no pair.
    CfgData* GetOldCfgData(u64 category);
    /// @return the new object of the category's pair, still owned here; null
    ///         when the category has no pair.
    CfgData* GetNewCfgData(u64 category);
    /// Tests one pair: asks the old object's IsEqual about the new one.
    /// @return its answer, unchanged; 0 when the category has no pair.
    int Test(u64 category);
    /// Tests the pairs in ascending category order, stopping at the first
    /// that differs.
    /// @return 1 when every pair is equal or there is none; 0 otherwise.
    int Test();
    /// Removes the category's pair, if any; with `destroy` nonzero its
    /// objects are destroyed too (the old one first), otherwise they go back
    /// to the caller.
    void Clear(u64 category, int destroy);
    /// Removes every pair; with `destroy` nonzero the objects are destroyed
    /// too, by ascending category, old before new.
    void Clear(int destroy);

  private:
    std::unique_ptr<CfgTestMgrImpl> impl_;
};

}  // namespace Vela

#endif  // VELA_CFG_CFGTESTMGR_H_
