#ifndef VELA_CFG_CFGXMLREADER_H_
#define VELA_CFG_CFGXMLREADER_H_

#include <string>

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

    /// Says why LoadXml refuses the document: during a manager's load, the
    /// category's kRefused record (CfgMgr::GetLastError) then carries the
    /// attribute's line and column, its value in `found`, and a message
    /// such as `/etc/m/network.xml:3:9: Start="25:00": not a time of day`,
    /// with the code LoadXml answers. Only the first call counts, and only
    /// when LoadXml then answers nonzero. Outside a manager's load it does
    /// nothing.
    void Refuse(XmlReader::Attribute* where, const std::wstring& reason);
    /// The same for an element: `found` is its name, the message shows it
    /// as `<Camera>`.
    void Refuse(XmlReader::Element* where, const std::wstring& reason);
    /// Records a warning for a value LoadXml could not use but got by
    /// without (kValueInvalid, with the place, `found` the value; the
    /// reason should say what was used instead): during a manager's load
    /// that succeeds, CfgMgr::GetWarnings gives it, and the load counts as
    /// one that could not use the file, so the next save keeps the file as
    /// `<name>.bad`. Outside a manager's load it does nothing.
    void Warn(XmlReader::Attribute* where, const std::wstring& reason);
    /// The same for an element.
    void Warn(XmlReader::Element* where, const std::wstring& reason);
};

}  // namespace Vela

#endif  // VELA_CFG_CFGXMLREADER_H_
