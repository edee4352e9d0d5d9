// CfgXmlReader checks the frame of a configuration document, a root element
// "Configuration" whose only readable attributes are "Version" of value "1",
// and hands back the element where the object's content begins.

#ifndef VELA_CFG_CFGXMLREADER_H_
#define VELA_CFG_CFGXMLREADER_H_

#include <vela/platform/VelaXmlReader.h>

namespace Vela {

/// Reader of configuration documents. Serves one thread at a time.
class VELA_EXPORT CfgXmlReader : public VelaXmlReader {
public:
    CfgXmlReader();
    CfgXmlReader(const CfgXmlReader& other);
    CfgXmlReader& operator=(const CfgXmlReader& other);
    virtual ~CfgXmlReader();

    /// The root's first child element when the loaded document is a
    /// configuration document of version "1"; null otherwise.
    virtual XmlReader::Element* GetRootElement();
};

}  // namespace Vela

#endif  // VELA_CFG_CFGXMLREADER_H_
