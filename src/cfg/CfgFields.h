// The content a CfgRecord's load found and its class does not declare, kept
// so that its save writes it back unchanged.
//
// Unknown elements are kept flat, one token per start, attribute and end,
// so that copying, writing and destroying them takes no stack however deep
// the file nests them. What list items kept is kept with the item's declared
// content as it was loaded, so that a save gives it back to the same item.

#ifndef VELA_SRC_CFG_CFGFIELDS_H_
#define VELA_SRC_CFG_CFGFIELDS_H_

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace Vela {

struct CfgToken {
    enum Kind : unsigned char { kBegin, kAttribute, kEnd };
    Kind kind;
    std::wstring name;   // of the element or the attribute
    std::wstring value;  // of the attribute
};

struct CfgItemExtras;

class CfgRecordExtras {
  public:
    bool Empty() const {
        return attributes.empty() && children.empty() && following.empty() && items.empty();
    }

    std::vector<std::pair<std::wstring, std::wstring>> attributes;
    std::vector<CfgToken> children;
    std::vector<CfgToken> following;  // the content element's: the elements after it
    std::vector<CfgItemExtras> items;
};

/// What one item of a list kept.
struct CfgItemExtras {
    std::wstring list;
    std::size_t index = 0;     // the item's place when loaded
    std::size_t listSize = 0;  // how many items the list had
    std::wstring fingerprint;  // the item's declared attributes as loaded
    CfgRecordExtras extras;
};

}  // namespace Vela

#endif  // VELA_SRC_CFG_CFGFIELDS_H_
