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

bool ReadFlag(const Attributes& attributes, const wchar_t* name, bool& value) {
    int flag = 0;
    if (!ReadInt(attributes, name, 0, 1, flag)) {
        return false;
    }
    value = flag == 1;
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
        case kStorage:
            return "storage";
        case kDisplay:
            return "display";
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
    const bool read = ReadElement(reader, element, L"Network", attributes) &&
                      ReadText(attributes, L"Address", address) &&
                      ReadInt(attributes, L"Port", 1, 65535, port) &&
                      ReadFlag(attributes, L"Dhcp", dhcp);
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

void StorageCfg::InitDefault() {
    path = L"/var/lib/recordings";
    quotaGb = 500;
    overwriteOldest = true;
}

int StorageCfg::LoadXml(Vela::CfgXmlReader* reader, Vela::XmlReader::Element* element) {
    Attributes attributes;
    const bool read = ReadElement(reader, element, L"Storage", attributes) &&
                      ReadText(attributes, L"Path", path) &&
                      ReadInt(attributes, L"QuotaGb", 1, 1000000, quotaGb) &&
                      ReadFlag(attributes, L"OverwriteOldest", overwriteOldest);
    return read ? 0 : kMalformed;
}

void StorageCfg::SaveXml(Vela::CfgXmlWriter* writer) {
    writer->BeginElement(L"Storage");
    writer->WriteAttribute(L"Path", path);
    writer->WriteAttribute(L"QuotaGb", std::to_wstring(quotaGb));
    writer->WriteAttribute(L"OverwriteOldest", overwriteOldest ? L"1" : L"0");
    writer->EndElement();
}

std::string StorageCfg::Summary() const {
    return Narrow(path) + ", " + std::to_string(quotaGb) + " GB" +
           (overwriteOldest ? ", oldest overwritten when full" : ", stops when full");
}

bool StorageCfg::operator==(const StorageCfg& other) const {
    return path == other.path && quotaGb == other.quotaGb &&
           overwriteOldest == other.overwriteOldest;
}

void DisplayCfg::InitDefault() {
    columns = 2;
    rows = 2;
    showClock = true;
}

int DisplayCfg::LoadXml(Vela::CfgXmlReader* reader, Vela::XmlReader::Element* element) {
    Attributes attributes;
    const bool read = ReadElement(reader, element, L"Display", attributes) &&
                      ReadInt(attributes, L"Columns", 1, 8, columns) &&
                      ReadInt(attributes, L"Rows", 1, 8, rows) &&
                      ReadFlag(attributes, L"ShowClock", showClock);
    return read ? 0 : kMalformed;
}

void DisplayCfg::SaveXml(Vela::CfgXmlWriter* writer) {
    writer->BeginElement(L"Display");
    writer->WriteAttribute(L"Columns", std::to_wstring(columns));
    writer->WriteAttribute(L"Rows", std::to_wstring(rows));
    writer->WriteAttribute(L"ShowClock", showClock ? L"1" : L"0");
    writer->EndElement();
}

std::string DisplayCfg::Summary() const {
    return std::to_string(columns) + "x" + std::to_string(rows) + " grid, clock " +
           (showClock ? "shown" : "hidden");
}

bool DisplayCfg::operator==(const DisplayCfg& other) const {
    return columns == other.columns && rows == other.rows && showClock == other.showClock;
}

}  // namespace host
