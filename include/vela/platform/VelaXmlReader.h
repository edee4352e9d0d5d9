#ifndef VELA_PLATFORM_VELAXMLREADER_H_
#define VELA_PLATFORM_VELAXMLREADER_H_

#include <vela/platform/XmlReader.h>

namespace Vela {

/// The platform's document reader: an XmlReader that also gives the
/// document's root element. One reader serves one thread at a time.
class VELA_EXPORT VelaXmlReader : public XmlReader {
  public:
    /// A reader with no document.
    VelaXmlReader();
    /// Deep copy: the copy holds its own document.
    VelaXmlReader(const VelaXmlReader& other);
    /// Replaces the document with a deep copy of `other`'s.
    VelaXmlReader& operator=(const VelaXmlReader& other);
    /// Destroys the document; every handle into it ends.
    virtual ~VelaXmlReader();

    /// @return the document's root element; null when no document is loaded.
    virtual Element* GetRootElement();
};

}  // namespace Vela

#endif  // VELA_PLATFORM_VELAXMLREADER_H_
