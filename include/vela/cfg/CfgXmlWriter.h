// CfgXmlWriter opens the frame of a configuration document (the root
// "Configuration" with "Version" set to "1") before the object writes its
// content, and closes it afterwards.

#ifndef VELA_CFG_CFGXMLWRITER_H_
#define VELA_CFG_CFGXMLWRITER_H_

#include <vela/platform/VelaXmlWriter.h>

namespace Vela {

/// Writer of configuration documents. Serves one thread at a time.
class VELA_EXPORT CfgXmlWriter : public VelaXmlWriter {
public:
    CfgXmlWriter();
    CfgXmlWriter(const CfgXmlWriter& other);
    CfgXmlWriter& operator=(const CfgXmlWriter&) = delete;
    virtual ~CfgXmlWriter();

    using VelaXmlWriter::BeginDocument;

    /// Closes the root when it is open and finishes the document; always 1.
    virtual int EndDocument();
    /// Drops the document; the root counts as closed.
    virtual void Close();
    /// Starts a new document with its root element and version attribute.
    /// Nonzero on success; 0 when any of the three steps was refused.
    virtual int BeginDocument();

private:
    int rootOpen;
};

}  // namespace Vela

#endif  // VELA_CFG_CFGXMLWRITER_H_
