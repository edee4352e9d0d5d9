#include "HostCfg.h"

#include <cwchar>
#include <map>

namespace host {

namespace {

constexpr int kMalformed = 1;

typedef std::map<std::wstring, std::wstring> Attributes;

// The attributes of `element`; false when it is not named `expected`.
bool ReadElement(Vela::CfgXmlReader* reader, Vela::XmlReader::Element* element,
                 const wchar_t* expected, Attributes& attributes) {
    std::wstring name;
    if (!reader->GetElement(element, name) || name != expected) {
        return false;
    }
    std::wstring value;
    for (auto* a = reader->GetFirstAttribute(element); a != nullptr; a = reader->NextAttribute(a)) {
        if (reader->GetAttribute(a, name, value)) {
            attributes[name] = value;
        }
    }
    return true;
}

// A whole decimal number within [low, high]; a file edited by hand may hold
// anything.
bool ReadInt(const Attributes& attributes, const wchar_t* name, int low, int high, int& value) {
    auto found = attributes.find(name);
    if (found == attributes.end() || found->second.empty()) {
        return false;
    }
    wchar_t* end = nullptr;
    const long number = std::wcstol(found->second.c_str(), &end, 10);
    if (*end != L'\0' || number < low || number > high) {
        return false;
    }
    value = static_cast<int>(number);
    return true;
}

bool ReadText(const Attributes& attributes, const wchar_t* name, std::wstring& value) {
    auto found = attributes.find(name);
    if (found == attributes.end()) {
        return false;
    }
    value = found->second;
    return true;
}

}  // namespace

std::string Narrow(const std::wstring& text) {
    std::string narrow;
    for (wchar_t c : text) {
        narrow += c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?';
    }
    return narrow;
}

std::string CategoryName(Vela::u64 category) {
    switch (category) {
        case kNetwork:
            return "network";
        case kRecording:
            return "recording";
        default:
            return "category " + std::to_string(category);
    }
}

void NetworkCfg::InitDefault() {
    address = L"0.0.0.0";
    port = 554;
    dhcp = true;
}

int NetworkCfg::LoadXml(Vela::CfgXmlReader* reader, Vela::XmlReader::Element* element) {
    Attributes attributes;
    int dhcpFlag = 0;
    const bool read = ReadElement(reader, element, L"Network", attributes) &&
                      ReadText(attributes, L"Address", address) &&
                      ReadInt(attributes, L"Port", 1, 65535, port) &&
                      ReadInt(attributes, L"Dhcp", 0, 1, dhcpFlag);
    dhcp = dhcpFlag == 1;
    return read ? 0 : kMalformed;
}

void NetworkCfg::SaveXml(Vela::CfgXmlWriter* writer) {
    writer->BeginElement(L"Network");
    writer->WriteAttribute(L"Address", address);
    writer->WriteAttribute(L"Port", std::to_wstring(port));
    writer->WriteAttribute(L"Dhcp", dhcp ? L"1" : L"0");
    writer->EndElement();
}

std::string NetworkCfg::Summary() const {
    return "address " + Narrow(address) + ", port " + std::to_string(port) + ", DHCP " +
           (dhcp ? "on" : "off");
}

bool NetworkCfg::operator==(const NetworkCfg& other) const {
    return address == other.address && port == other.port && dhcp == other.dhcp;
}

void RecordingCfg::InitDefault() {
    start = L"22:00";
    stop = L"06:00";
    retentionDays = 30;
}

int RecordingCfg::LoadXml(Vela::CfgXmlReader* reader, Vela::XmlReader::Element* element) {
    Attributes attributes;
    const bool read = ReadElement(reader, element, L"Recording", attributes) &&
                      ReadText(attributes, L"Start", start) &&
                      ReadText(attributes, L"Stop", stop) &&
                      ReadInt(attributes, L"RetentionDays", 1, 3650, retentionDays);
    return read ? 0 : kMalformed;
}

void RecordingCfg::SaveXml(Vela::CfgXmlWriter* writer) {
    writer->BeginElement(L"Recording");
    writer->WriteAttribute(L"Start", start);
    writer->WriteAttribute(L"Stop", stop);
    writer->WriteAttribute(L"RetentionDays", std::to_wstring(retentionDays));
    writer->EndElement();
}

std::string RecordingCfg::Summary() const {
    return "daily " + Narrow(start) + " to " + Narrow(stop) + ", kept " +
           std::to_string(retentionDays) + " days";
}

bool RecordingCfg::operator==(const RecordingCfg& other) const {
    return start == other.start && stop == other.stop && retentionDays == other.retentionDays;
}

}  // namespace host
