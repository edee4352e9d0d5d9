#include <vela/platform/XmlReader.h>

namespace Vela {

class XmlReaderImpl {};

XmlReader::XmlReader() : impl_(new XmlReaderImpl) {}
XmlReader::XmlReader(const XmlReader&) : impl_(new XmlReaderImpl) {}
XmlReader& XmlReader::operator=(const XmlReader&) {
    return *this;
}
XmlReader::~XmlReader() = default;

int XmlReader::Load(const unsigned char*, u64) {
    return 0;
}
int XmlReader::Load(const std::wstring&) {
    return 0;
}
int XmlReader::GetElement(Element*, std::wstring&) {
    return 0;
}
XmlReader::Attribute* XmlReader::GetFirstAttribute(Element*) {
    return nullptr;
}
XmlReader::Attribute* XmlReader::NextAttribute(Attribute*) {
    return nullptr;
}
int XmlReader::GetAttribute(Attribute*, std::wstring&, std::wstring&) {
    return 0;
}
XmlReader::Element* XmlReader::ChildElement(Element*, std::wstring*) {
    return nullptr;
}
XmlReader::Element* XmlReader::NextElement(Element*, std::wstring*) {
    return nullptr;
}
XmlReader::Element* XmlReader::DocumentElement() {
    return nullptr;
}

}  // namespace Vela
