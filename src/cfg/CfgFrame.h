// The frame of a configuration document, known only to CfgXmlReader and
// CfgXmlWriter: the root element's name and its single version attribute.

#ifndef VELA_SRC_CFG_CFGFRAME_H_
#define VELA_SRC_CFG_CFGFRAME_H_

namespace Vela::cfgframe {

inline constexpr wchar_t kRootName[] = L"Configuration";
inline constexpr wchar_t kVersionName[] = L"Version";
inline constexpr wchar_t kVersionValue[] = L"1";

}  // namespace Vela::cfgframe

#endif  // VELA_SRC_CFG_CFGFRAME_H_
