// The data factory is the list of known categories. The host registers one
// CfgDataCreator per category; the factory then lists the categories in
// registration order and makes new, empty objects through their creators.
// The factory owns every creator it registers and deletes them when it is
// destroyed. It takes no lock: a host that registers creators while another
// thread uses the factory serialises those calls itself.

#ifndef VELA_CFG_CFGDATAFACTORY_H_
#define VELA_CFG_CFGDATAFACTORY_H_

#include <memory>

#include <vela/cfg/CfgData.h>
#include <vela/platform/Types.h>

namespace Vela {

/// Makes configuration objects of one category. Written by the host.
class VELA_EXPORT CfgDataCreator {
public:
    CfgDataCreator(const CfgDataCreator&) {}
    CfgDataCreator& operator=(const CfgDataCreator&) { return *this; }
    virtual ~CfgDataCreator();

    /// The category of the objects this creator makes.
    virtual u64 GetCategory() = 0;
    /// A new object of that category, owned by the caller, or null.
    virtual CfgData* NewCfgData() = 0;

protected:
    CfgDataCreator() {}
};

class CfgDataFactoryImpl;

/// The registry of creators, by category and in registration order.
class VELA_EXPORT CfgDataFactory {
public:
    CfgDataFactory();
    /// Deletes every registered creator, in ascending category order.
    virtual ~CfgDataFactory();
    CfgDataFactory(const CfgDataFactory&) = delete;
    CfgDataFactory& operator=(const CfgDataFactory&) = delete;

    /// 1 when `creator` was registered and taken over; 0 when it is null,
    /// already registered, or its category is taken (it stays the caller's).
    int AddCreator(CfgDataCreator* creator);
    /// What the category's creator makes (a new object or null); null when
    /// the category is not registered.
    CfgData* NewCfgData(u64 category);
    /// 1 when the category is registered, else 0.
    int IsExistCategory(u64 category);
    /// The number of registered categories.
    u64 GetCategoryCount();
    /// The category registered in place `index`, from 0, in registration
    /// order; 0 when `index` is not below the count.
    u64 GetCategory(u64 index);

private:
    std::unique_ptr<CfgDataFactoryImpl> impl_;
};

}  // namespace Vela

#endif  // VELA_CFG_CFGDATAFACTORY_H_
