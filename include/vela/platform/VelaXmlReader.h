// VelaXmlReader is the platform's document reader: an XmlReader that also
// gives the document's root element.

#ifndef VELA_PLATFORM_VELAXMLREADER_H_
#define VELA_PLATFORM_VELAXMLREADER_H_

#include <vela/platform/XmlReader.h>

namespace Vela {

/// An XmlReader with access to the root element.
class VELA_EXPORT VelaXmlReader : public XmlReader {
public:
    VelaXmlReader();
    VelaXmlReader(const VelaXmlReader& other);
    VelaXmlReader& operator=(const VelaXmlReader& other);
    virtual ~VelaXmlReader();

    /// The document's root element, or null when no document is loaded.
    virtual Element* GetRootElement();
};

}  // namespace Vela

#endif  // VELA_PLATFORM_VELAXMLREADER_H_
