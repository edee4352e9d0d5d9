#ifndef VELA_CFG_CFGXMLWRITER_H_
#define VELA_CFG_CFGXMLWRITER_H_

#include <vela/platform/VelaXmlWriter.h>

namespace Vela {

/// Writer of configuration documents.
///
/// BeginDocument() opens the frame (the root "Configuration" with its one
/// attribute "Version" set to "1"), the object then writes its content
/// through the inherited XmlWriter operations, and EndDocument() closes the
/// root; Save() or GetXmlBuffer() then give the document out. CfgData::Save
/// makes one for every call and passes it to SaveXml(). One writer serves one
/// thread at a time.
class VELA_EXPORT CfgXmlWriter : public VelaXmlWriter {
  public:
    /// An idle writer, with no document and the root not open.
    CfgXmlWriter();
    /// Copies the document and whether its root is open.
    CfgXmlWriter(const CfgXmlWriter& other);
    CfgXmlWriter& operator=(const CfgXmlWriter&) = delete;
    /// Destroys the document without ending or closing it.
    virtual ~CfgXmlWriter();

    using VelaXmlWriter::BeginDocument;

    /// Closes the root element when it is open and finishes the document.
    /// The root closes right only when the content closed every element it
    /// opened.
    /// @return 1, always.
    virtual int EndDocument();
    /// Drops the document at any point; the root counts as closed, and a new
    /// document can be begun.
    virtual void Close();
    /// Starts a new document and opens its root element with the version
    /// attribute.
    /// @return nonzero on success; 0 when the document could not be started,
    ///         or its root or the attribute could not be written (the root
    ///         then stays open when it was, and EndDocument() closes it).
    virtual int BeginDocument();

  private:
    int rootOpen;
};

}  // namespace Vela

#endif  // VELA_CFG_CFGXMLWRITER_H_
