/*
 * Supplies the defaulted construction, copying and destruction of VelaXmlReader, and answers
 * GetRootElement with the result of DocumentElement.
 */
#include <vela/platform/VelaXmlReader.h>

namespace Vela {

VelaXmlReader::VelaXmlReader() = default;
VelaXmlReader::VelaXmlReader(const VelaXmlReader& other) = default;
VelaXmlReader& VelaXmlReader::operator=(const VelaXmlReader& other) = default;
VelaXmlReader::~VelaXmlReader() = default;

XmlReader::Element* VelaXmlReader::GetRootElement() {
    return DocumentElement();
}

}  // namespace Vela
