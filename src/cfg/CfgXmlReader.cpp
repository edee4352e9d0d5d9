#include <vela/cfg/CfgXmlReader.h>

#include <string>

#include "cfg/CfgFrame.h"

namespace Vela {

CfgXmlReader::CfgXmlReader() = default;

CfgXmlReader::CfgXmlReader(const CfgXmlReader& other) = default;

CfgXmlReader& CfgXmlReader::operator=(const CfgXmlReader& other) = default;

CfgXmlReader::~CfgXmlReader() = default;

XmlReader::Element* CfgXmlReader::GetRootElement() {
    Element* root = VelaXmlReader::GetRootElement();
    if (root == nullptr) {
        return nullptr;
    }
    std::wstring name;
    if (!GetElement(root, name) || name != cfgframe::kRootName) {
        return nullptr;
    }
    // Attributes that cannot be read are skipped; every readable one must be
    // the version, and every version must be "1".
    std::wstring attribute, value;
    for (Attribute* a = GetFirstAttribute(root); a != nullptr; a = NextAttribute(a)) {
        if (!GetAttribute(a, attribute, value)) {
            continue;
        }
        if (attribute != cfgframe::kVersionName || value != cfgframe::kVersionValue) {
            return nullptr;
        }
    }
    return ChildElement(root, nullptr);
}

}  // namespace Vela
