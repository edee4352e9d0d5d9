/*
 * Turns the example host's settings into one-line ASCII summaries for its transcript, and holds
 * the time check that RecordingCfg attaches to its start and stop fields. Each Summary passes its
 * wide strings through Narrow before joining them with the numbers.
 */
#include "HostCfg.h"

namespace host {

// Each character outside printable ASCII becomes one '?', control characters included, so a line
// break in a value cannot split the summary.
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

std::wstring TimeOfDay(const std::wstring& text) {
    const auto digit = [&](std::size_t i) { return text[i] >= L'0' && text[i] <= L'9'; };
    const bool form =
        text.size() == 5 && digit(0) && digit(1) && text[2] == L':' && digit(3) && digit(4);
    // The form is tested first, so the indexing stays within five characters. With digits assured,
    // comparing text is enough: "23:59" passes, "24:00" fails on the hour and "12:60" on the
    // minute. An empty result means accepted.
    if (!form || text.compare(0, 2, L"24") >= 0 || text[3] > L'5') {
        return L"not a time of day (HH:MM)";
    }
    return std::wstring();
}

std::string NetworkCfg::Summary() const {
    return "address " + Narrow(address) + ", port " + std::to_string(port) + ", DHCP " +
           (dhcp ? "on" : "off");
}

std::string RecordingCfg::Summary() const {
    return "daily " + Narrow(start) + " to " + Narrow(stop) + ", kept " +
           std::to_string(retentionDays) + " days";
}

std::string StorageCfg::Summary() const {
    return Narrow(path) + ", " + std::to_string(quotaGb) + " GB" +
           (overwriteOldest ? ", oldest overwritten when full" : ", stops when full") + ", " +
           std::to_string(cameras.size()) + " cameras";
}

std::string DisplayCfg::Summary() const {
    // Indexed by the value of ClockPlace, so the order must follow the enumerators, and a new one
    // needs its text here.
    static const char* const kPlaces[] = {"hidden", "top left", "bottom right"};
    return std::to_string(columns) + "x" + std::to_string(rows) + " grid, clock " +
           kPlaces[static_cast<int>(clock)];
}

}  // namespace host
