#include <vela/platform/XmlWriter.h>

namespace Vela {

class XmlWriterImpl {};

XmlWriter::XmlWriter() : impl_(new XmlWriterImpl) {}
XmlWriter::XmlWriter(const XmlWriter&) : impl_(new XmlWriterImpl) {}
XmlWriter& XmlWriter::operator=(const XmlWriter&) {
    return *this;
}
XmlWriter::~XmlWriter() = default;

int XmlWriter::BeginDocument(const std::string&) {
    return 0;
}
int XmlWriter::BeginElement(const std::wstring&) {
    return 0;
}
int XmlWriter::WriteAttribute(const std::wstring&, const std::wstring&) {
    return 0;
}
int XmlWriter::EndElement() {
    return 0;
}
int XmlWriter::Save(const std::wstring&) {
    return 0;
}
const unsigned char* XmlWriter::GetXmlBuffer(u64& size) {
    size = 0;
    return nullptr;
}
int XmlWriter::FinishDocument() {
    return 0;
}
void XmlWriter::DropDocument() {}

}  // namespace Vela
