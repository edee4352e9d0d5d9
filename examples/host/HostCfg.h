// The example host's configuration classes: one per category, each kept in
// its own file in the configuration directory, declared by its fields.

#ifndef VELA_EXAMPLES_HOST_HOSTCFG_H_
#define VELA_EXAMPLES_HOST_HOSTCFG_H_

#include <string>
#include <vector>

#include <vela/cfg/CfgRecord.h>

namespace host {

enum Category : Vela::u64 { kNetwork = 1, kRecording = 2, kStorage = 3, kDisplay = 4 };

// For the transcript; the example's texts are all ASCII.
std::string CategoryName(Vela::u64 category);
std::string Narrow(const std::wstring& text);

// The host's own rule for "HH:MM", which no file check can know.
std::wstring TimeOfDay(const std::wstring& text);

// What the host adds to every configuration class: a one-line summary for
// its transcript.
class Summarized {
  public:
    virtual std::string Summary() const = 0;

  protected:
    ~Summarized() = default;
};

class NetworkCfg : public Vela::CfgRecord<NetworkCfg>, public Summarized {
  public:
    static constexpr Vela::u64 kCategory = kNetwork;
    NetworkCfg() : CfgRecord(kCategory, L"network.xml", L"Network") {}

    std::wstring address;
    int port = 0;
    bool dhcp = false;

    template <class F>
    void Fields(F& f) {
        f(L"Address", address, L"0.0.0.0");
        f(L"Port", port, 554, Vela::Range(1, 65535));
        f(L"Dhcp", dhcp, true);
    }
    std::string Summary() const override;
};

class RecordingCfg : public Vela::CfgRecord<RecordingCfg>, public Summarized {
  public:
    static constexpr Vela::u64 kCategory = kRecording;
    RecordingCfg() : CfgRecord(kCategory, L"recording.xml", L"Recording") {}

    std::wstring start;  // daily, "HH:MM"
    std::wstring stop;
    int retentionDays = 0;

    template <class F>
    void Fields(F& f) {
        f(L"Start", start, L"22:00", TimeOfDay);
        f(L"Stop", stop, L"06:00", TimeOfDay);
        f(L"RetentionDays", retentionDays, 30, Vela::Range(1, 3650));
    }
    std::string Summary() const override;
};

struct Camera {
    std::wstring name;
    int channel = 0;

    template <class F>
    void Fields(F& f) {
        f(L"Name", name, L"");
        f(L"Channel", channel, 1, Vela::Range(1, 64));
    }
};

class StorageCfg : public Vela::CfgRecord<StorageCfg>, public Summarized {
  public:
    static constexpr Vela::u64 kCategory = kStorage;
    StorageCfg() : CfgRecord(kCategory, L"storage.xml", L"Storage") {}

    std::wstring path;  // where recordings go
    int quotaGb = 0;
    bool overwriteOldest = false;
    std::vector<Camera> cameras;  // recorded to this storage

    template <class F>
    void Fields(F& f) {
        f(L"Path", path, L"/var/lib/recordings");
        f(L"QuotaGb", quotaGb, 500, Vela::Range(1, 1000000));
        f(L"OverwriteOldest", overwriteOldest, true);
        f.List(L"Camera", cameras);
    }
    std::string Summary() const override;
};

enum class ClockPlace { kHidden, kTopLeft, kBottomRight };

class DisplayCfg : public Vela::CfgRecord<DisplayCfg>, public Summarized {
  public:
    static constexpr Vela::u64 kCategory = kDisplay;
    DisplayCfg() : CfgRecord(kCategory, L"display.xml", L"Display") {}

    int columns = 0;  // of the live-view grid
    int rows = 0;
    ClockPlace clock = ClockPlace::kHidden;

    template <class F>
    void Fields(F& f) {
        f(L"Columns", columns, 2, Vela::Range(1, 8));
        f(L"Rows", rows, 2, Vela::Range(1, 8));
        f(L"Clock", clock, ClockPlace::kTopLeft,
          Vela::Names({{ClockPlace::kHidden, L"hidden"},
                       {ClockPlace::kTopLeft, L"top-left"},
                       {ClockPlace::kBottomRight, L"bottom-right"}}));
    }
    std::string Summary() const override;
};

}  // namespace host

#endif  // VELA_EXAMPLES_HOST_HOSTCFG_H_
