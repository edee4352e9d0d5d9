#ifndef VELA_CFG_CFGXMLREADER_H_
#define VELA_CFG_CFGXMLREADER_H_

#include <vela/platform/VelaXmlReader.h>

namespace Vela {

/// Reader of configuration documents.
///
/// Checks the frame of a loaded document: a root element "Configuration"
/// whose readable attributes are all "Version" with the value "1" (none at
/// all is accepted too), and hands back the element where the object's
/// content begins. CfgData::Load makes one for every call and passes it to
/// LoadXml(). One reader serves one thread at a time.
class VELA_EXPORT CfgXmlReader : public VelaXmlReader {
  public:
    /// A reader with no document.
    CfgXmlReader();
    /// Copies the document, as the base does.
    CfgXmlReader(const CfgXmlReader& other);
    /// Replaces the document with a copy of `other`'s, as the base does.
    CfgXmlReader& operator=(const CfgXmlReader& other);
    /// Destroys the document.
    virtual ~CfgXmlReader();

    /// The first child element of the root, whatever its name, when the
    /// loaded document is a configuration document of version "1"; null when
    /// nothing is loaded, the frame is wrong or the root has no child element.
    /// The element stays valid while the reader holds the document.
    virtual XmlReader::Element* GetRootElement();
};

}  // namespace Vela

#endif  // VELA_CFG_CFGXMLREADER_H_
