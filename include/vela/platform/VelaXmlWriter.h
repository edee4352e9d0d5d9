// VelaXmlWriter is the platform's document writer: an XmlWriter with a
// document life cycle of begin, finish and close.

#ifndef VELA_PLATFORM_VELAXMLWRITER_H_
#define VELA_PLATFORM_VELAXMLWRITER_H_

#include <vela/platform/XmlWriter.h>

namespace Vela {

/// An XmlWriter with an explicit document life cycle.
class VELA_EXPORT VelaXmlWriter : public XmlWriter {
  public:
    VelaXmlWriter();
    VelaXmlWriter(const VelaXmlWriter& other);
    VelaXmlWriter& operator=(const VelaXmlWriter& other);
    virtual ~VelaXmlWriter();

    using XmlWriter::BeginDocument;

    /// Closes every element still open and finishes the document, after
    /// which Save and GetXmlBuffer give it out. Nonzero when it has a root.
    virtual int EndDocument();
    /// Drops the document; a new one can then be begun.
    virtual void Close();
    /// Starts a new, empty UTF-8 document. Nonzero on success.
    virtual int BeginDocument();
};

}  // namespace Vela

#endif  // VELA_PLATFORM_VELAXMLWRITER_H_
