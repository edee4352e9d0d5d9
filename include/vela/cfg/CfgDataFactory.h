#ifndef VELA_CFG_CFGDATAFACTORY_H_
#define VELA_CFG_CFGDATAFACTORY_H_

#include <memory>

#include <vela/cfg/CfgData.h>
#include <vela/platform/Types.h>

namespace Vela {

/// Makes configuration objects of one category. Written by the host, one per
/// category, and handed to CfgDataFactory::AddCreator(), which takes it over.
class VELA_EXPORT CfgDataCreator {
  public:
    /// Copies nothing: a creator holds no state of the library's.
    CfgDataCreator(const CfgDataCreator&) = default;
    /// Copies nothing: a creator holds no state of the library's.
    CfgDataCreator& operator=(const CfgDataCreator&) = default;
    /// The factory that owns a creator destroys it through this.
    virtual ~CfgDataCreator();

    /// The category of the objects this creator makes. The factory asks once,
    /// when the creator is registered.
    virtual u64 GetCategory() = 0;
    /// Makes an empty object of the creator's category.
    /// @return a new object, owned by the caller (delete it); or null.
    virtual CfgData* NewCfgData() = 0;

  protected:
    /// For the host's concrete creators.
    CfgDataCreator() = default;
};

class CfgDataFactoryImpl;

/// The list of known categories.
///
/// The host registers one CfgDataCreator per category; the factory then
/// lists the categories in registration order and makes new, empty objects
/// through their creators. It owns every creator it registered and deletes
/// them when it is destroyed; nothing is ever unregistered. The objects it
/// makes belong to the caller.
///
/// The factory takes no lock. A CfgMgr calls it under the manager's lock, but
/// a host that registers creators while another thread uses the factory
/// serialises those calls itself.
///
/// Exceptions: AddCreator may throw std::bad_alloc (the creator then stays
/// the caller's); NewCfgData lets through what a creator throws.
class VELA_EXPORT CfgDataFactory {
  public:
    /// A factory with no registration.
    CfgDataFactory();
    /// Deletes every registered creator, in ascending category order. Objects
    /// the creators made are not touched.
    virtual ~CfgDataFactory();
    CfgDataFactory(const CfgDataFactory&) = delete;
    CfgDataFactory& operator=(const CfgDataFactory&) = delete;

    /// Registers `creator` under the category it gives (asked once) and takes
    /// it over.
    /// @return 1 when registered; 0 when `creator` is null, already
    ///         registered, or its category is taken. On 0 it stays the
    ///         caller's, and the earlier registration stands.
    int AddCreator(CfgDataCreator* creator);
    /// Asks the category's creator for a new object, on every call.
    /// @return what the creator gives (a new object owned by the caller, or
    ///         null) unchanged; null when the category is not registered.
    CfgData* NewCfgData(u64 category);
    /// @return 1 when the category is registered; 0 otherwise.
    int IsExistCategory(u64 category);
    /// @return the number of registered categories.
    u64 GetCategoryCount();
    /// @return the category registered in place `index` (from 0), in
    ///         registration order; 0 when `index` is not below the count
    ///         (category 0 is a category like any other: only the count
    ///         tells the two apart).
    u64 GetCategory(u64 index);

  private:
    std::unique_ptr<CfgDataFactoryImpl> impl_;
};

}  // namespace Vela

#endif  // VELA_CFG_CFGDATAFACTORY_H_
