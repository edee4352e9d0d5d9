// An example host module: it registers its configuration classes, keeps them
// in one directory through the configuration manager, changes them, takes in
// the operator's hand edits while it runs, compares old and new settings,
// checks a user's rights, and comes back up after hand edits broke its files,
// logging why and where.
//
//   vela-host-example [configuration-directory]
//   vela-host-example --check-config [configuration-directory]
//
// The directory defaults to ./vela-config. Run it twice to see the saved
// state come back. Exits 1 on any result the host did not expect.
//
// With --check-config it only reads the files, the way it would load them,
// with its own rules, and prints one `file:line:column: message` line per
// problem; it exits 0 when there is none and 1 otherwise. A missing file is
// no problem: the module starts on that category's factory defaults.

#include <poll.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include <vela/Result.h>
#include <vela/account/UserAccount.h>
#include <vela/cfg/CfgError.h>
#include <vela/cfg/CfgMgr.h>
#include <vela/cfg/CfgRecord.h>
#include <vela/cfg/CfgTestMgr.h>

#include "HostCfg.h"

namespace {

using host::NetworkCfg;
using host::RecordingCfg;
using host::StorageCfg;

void Expect(bool ok, const std::string& what) {
    if (!ok) {
        throw std::runtime_error(what);
    }
}

void Step(const std::string& title) {
    std::cout << "\n" << title << "\n";
}

// Prints what each call of the manager brought in. The manager calls it
// without holding its lock, so it could call the manager back.
class PrintingObserver : public Vela::CfgMgrObserver {
  public:
    void OnCfgLoaded(Vela::CfgMgr*, Vela::CfgDataMap& loaded) override {
        for (const auto& [category, object] : loaded) {
            const auto* summarized = dynamic_cast<const host::Summarized*>(object.get());
            std::cout << "   [observer] loaded " << host::CategoryName(category) << ": "
                      << (summarized != nullptr ? summarized->Summary() : "?") << "\n";
        }
    }
    void OnCfgFactoryDefault(Vela::CfgMgr*, Vela::CfgDataMap& reset) override {
        for (const auto& entry : reset) {
            std::cout << "   [observer] " << host::CategoryName(entry.first)
                      << " is at its factory defaults\n";
        }
    }
};

// The host's configuration classes registered with a factory, and a manager
// on `dir` that uses them.
class HostModule {
  public:
    explicit HostModule(const std::filesystem::path& dir) {
        factory_.AddCreator(new Vela::CfgCreatorFor<NetworkCfg>);
        factory_.AddCreator(new Vela::CfgCreatorFor<RecordingCfg>);
        factory_.AddCreator(new Vela::CfgCreatorFor<StorageCfg>);
        factory_.AddCreator(new Vela::CfgCreatorFor<host::DisplayCfg>);
        mgr_.SetDataFactory(&factory_);
        mgr_.SetObserver(&observer_);
        Expect(mgr_.SetDir(dir.wstring()) == Vela::Result::kOk, "the directory is accepted");
    }

    Vela::CfgMgr& mgr() { return mgr_; }

  private:
    Vela::CfgDataFactory factory_;  // owns the creators
    PrintingObserver observer_;
    Vela::CfgMgr mgr_;  // declared last: it uses the factory and the observer
};

// The log line for a category that came up with its factory defaults: the
// library's own message (the file, and where in it), then what became of the
// file. `loadError` was read before the defaults were saved, since a save
// that succeeds clears the record.
std::string StartUpLine(Vela::CfgMgr& mgr, Vela::u64 category, const Vela::CfgError& loadError) {
    const std::string line = host::Narrow(loadError.message);
    Vela::CfgError saveError;
    if (mgr.GetLastError(category, saveError) == Vela::Result::kOk) {
        return line + " (factory defaults in use, not saved: " + host::Narrow(saveError.message) +
               ")";
    }
    const std::filesystem::path kept(loadError.path + L".bad");
    if (loadError.kind != Vela::CfgError::kMissing && std::filesystem::exists(kept)) {
        return line + " (kept as " + kept.filename().string() + "; factory defaults in use)";
    }
    return line + " (factory defaults in use)";
}

// Logs the values the last load of each category replaced by their
// defaults, with their places; the next save keeps such a file as
// <name>.bad.
void LogWarnings(Vela::CfgMgr& mgr) {
    for (Vela::u64 category : {host::kNetwork, host::kRecording, host::kStorage, host::kDisplay}) {
        std::vector<Vela::CfgError> warnings;
        mgr.GetWarnings(category, warnings);
        for (const Vela::CfgError& warning : warnings) {
            std::cout << "   " << host::Narrow(warning.message) << "\n";
        }
    }
}

// What the module does on every start: load what there is, then factory
// defaults for the categories that failed, and only those (the no-argument
// InitFactoryDefault would reset the loaded ones as well). Saving the
// defaults keeps a file that could not be read as <name>.bad.
void StartUp(Vela::CfgMgr& mgr) {
    Vela::CategorySet failed;
    mgr.Load(&failed);
    LogWarnings(mgr);
    if (failed.empty()) {
        std::cout << "   every category loaded\n";
        return;
    }
    std::map<Vela::u64, Vela::CfgError> why;
    for (Vela::u64 category : failed) {
        mgr.GetLastError(category, why[category]);
    }
    const int saved = mgr.InitFactoryDefault(failed);
    for (const auto& [category, error] : why) {
        std::cout << "   " << StartUpLine(mgr, category, error) << "\n";
    }
    Expect(saved == Vela::Result::kOk, "the factory defaults are saved");
}

// The manager's own instance of a category, as its class.
template <typename T>
boost::shared_ptr<T> Held(Vela::CfgMgr& mgr) {
    boost::shared_ptr<Vela::CfgData> object;
    Expect(mgr.GetCfgData(T::kCategory, object) == Vela::Result::kOk,
           "the manager holds every category");
    return boost::static_pointer_cast<T>(object);
}

// SIGHUP asks the module to take in hand edits, as it asks daemons to read
// their files again; a host with no event loop needs nothing else.
volatile std::sig_atomic_t hangUp = 0;

extern "C" void OnHangUp(int) {
    hangUp = 1;
}

// One turn of the module's event loop: it waits up to `ms` for the manager's
// change descriptor (readable when the configuration directory may have
// changed) or for a SIGHUP, then takes in what changed. The descriptor is a
// hint: ReloadChanged itself finds which files changed, so a turn woken for
// nothing costs a stat per category. Where no descriptor can be made (-1),
// the host calls ReloadChanged on a timer instead.
void TakeInHandEdits(Vela::CfgMgr& mgr, int ms) {
    struct pollfd change = {mgr.GetChangeFd(), POLLIN, 0};
    if (change.fd >= 0 && !hangUp) {
        ::poll(&change, 1, ms);  // SIGHUP ends the wait too (EINTR)
    }
    hangUp = 0;
    Vela::CategorySet reloaded, failed;
    mgr.ReloadChanged(&reloaded, &failed);  // the observer hears of `reloaded`
    for (Vela::u64 category : failed) {
        Vela::CfgError why;
        if (mgr.GetLastError(category, why) == Vela::Result::kOk) {
            std::cout << "   " << host::Narrow(why.message) << " (the settings in use stay)\n";
        }
    }
}

// Replaces a file the way an editor or a deployment tool saves it.
void EditByHand(const std::filesystem::path& file, const std::string& document) {
    const std::filesystem::path next = file.string() + ".swp";
    std::ofstream(next) << document;
    std::filesystem::rename(next, file);
}

std::filesystem::path ChooseDir(int argc, char** argv) {
    return std::filesystem::absolute(argc > 1 ? argv[1] : "vela-config");
}

void PrintFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    Expect(in.good(), "the file " + file.string() + " can be read");
    std::cout << "   " << file.filename().string() << " now reads:\n";
    for (std::string line; std::getline(in, line);) {
        std::cout << "     " << line << "\n";
    }
}

void RunConfiguration(const std::filesystem::path& dir) {
    HostModule module(dir);
    Vela::CfgMgr& mgr = module.mgr();

    Step("1. Load every category; factory defaults for those that did not load");
    StartUp(mgr);

    Step("2. Hand back a changed copy of the network settings: stored and saved at once");
    auto network = Held<NetworkCfg>(mgr);
    boost::shared_ptr<NetworkCfg> edited(static_cast<NetworkCfg*>(network->Clone()));
    edited->port = network->port == 8554 ? 554 : 8554;  // a change on every run
    std::cout << "   port " << network->port << " becomes " << edited->port << "\n";
    Vela::CfgDataList changes{edited};
    Expect(mgr.SetCfgData(changes) == Vela::Result::kOk && changes.empty(),
           "the manager takes the change");
    Expect(Held<NetworkCfg>(mgr) == edited, "the manager holds the changed copy");
    PrintFile(dir / "network.xml");

    Step("3. Change the recording schedule in place, then save it (one thread only)");
    // Only because no other thread uses this manager: a thread reading the
    // held instance while it changes would race with the change. A host with
    // threads hands back a changed copy, as in step 2.
    auto recording = Held<RecordingCfg>(mgr);
    recording->retentionDays = 45;
    Expect(mgr.Save(RecordingCfg::kCategory) == Vela::Result::kOk,
           "the recording schedule is saved");
    std::cout << "   saved: " << recording->Summary() << "\n";

    Step("4. The operator edits recording.xml while the module runs; the loop takes it in");
    std::signal(SIGHUP, OnHangUp);
    TakeInHandEdits(mgr, 0);  // drain what the module's own saves left
    const std::wstring startBefore = recording->start;
    EditByHand(dir / "recording.xml",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<Configuration Version=\"1\">\n"
               "  <Recording Start=\"20:00\" Stop=\"07:00\" RetentionDays=\"14\"/>\n"
               "</Configuration>\n");
    TakeInHandEdits(mgr, 5000);
    auto reloaded = Held<RecordingCfg>(mgr);
    Expect(reloaded->start == L"20:00", "the manager holds the edited settings");
    // A new object took the old one's place: a thread still using the old
    // instance reads it whole and unchanged.
    Expect(reloaded != recording && recording->start == startBefore,
           "the instance the host held before is unchanged");

    Step("4b. Another edit, and the operator sends SIGHUP (kill -HUP) instead");
    EditByHand(dir / "recording.xml",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<Configuration Version=\"1\">\n"
               "  <Recording Start=\"21:00\" Stop=\"07:00\" RetentionDays=\"14\"/>\n"
               "</Configuration>\n");
    std::raise(SIGHUP);
    TakeInHandEdits(mgr, 5000);
    Expect(Held<RecordingCfg>(mgr)->start == L"21:00", "the edit is taken in on SIGHUP");

    Step("4c. An edit comes in just before the module saves a change of its own");
    EditByHand(dir / "recording.xml",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<Configuration Version=\"1\">\n"
               "  <Recording Start=\"21:30\" Stop=\"07:00\" RetentionDays=\"14\"/>\n"
               "</Configuration>\n");
    boost::shared_ptr<RecordingCfg> longer(
        static_cast<RecordingCfg*>(Held<RecordingCfg>(mgr)->Clone()));
    longer->retentionDays = 60;
    Vela::CfgDataList mine{longer};
    Expect(mgr.SetCfgData(mine) == Vela::Result::kOk, "the module's change is saved");
    // The save wrote over an edit the module had not seen: it kept it first.
    Vela::CfgError kept;
    Expect(mgr.GetLastError(RecordingCfg::kCategory, kept) == Vela::Result::kOk &&
               kept.kind == Vela::CfgError::kEditKept,
           "the edit is kept");
    std::cout << "   " << host::Narrow(kept.message) << "\n";
    Expect(std::filesystem::exists(dir / "recording.xml.edited"), "recording.xml.edited is there");

    Step("5. A settings dialog keeps old and new copies and asks what changed");
    Vela::CfgTestMgr dialog;  // owns its copies
    for (Vela::u64 category : {host::kNetwork, host::kRecording}) {
        boost::shared_ptr<Vela::CfgData> held;
        Expect(mgr.GetCfgData(category, held) == Vela::Result::kOk,
               "the manager holds every category");
        std::unique_ptr<Vela::CfgData> old(held->Clone());
        Expect(dialog.AddCfgData(old.get()) == Vela::Result::kOk, "the dialog takes the pair");
        old.release();
    }
    // The user flips DHCP in the dialog; the held settings stay as they were.
    auto* proposed = static_cast<NetworkCfg*>(dialog.GetNewCfgData(host::kNetwork));
    proposed->dhcp = !proposed->dhcp;
    std::cout << "   network: " << (dialog.Test(host::kNetwork) ? "unchanged" : "changed")
              << ", recording: " << (dialog.Test(host::kRecording) ? "unchanged" : "changed")
              << "\n";
    Expect(!dialog.Test(host::kNetwork) && dialog.Test(host::kRecording) && !dialog.Test(),
           "only the network settings differ");
}

void RunRestartAfterTypo(const std::filesystem::path& dir) {
    Step("7. A hand edit leaves a typo in storage.xml; the module restarts");
    const std::string typo =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<Configuration Version=\"1\">\n"
        "  <Storage Path=\"/srv/video&nbsp;archive\" QuotaGb=\"800\" OverwriteOldest=\"false\"/>\n"
        "</Configuration>\n";
    std::ofstream(dir / "storage.xml") << typo;
    std::cout << "   (an operator can find it first with: vela-config-check " << dir.string()
              << ")\n";

    HostModule restarted(dir);
    StartUp(restarted.mgr());
    std::ifstream kept(dir / "storage.xml.bad");
    const std::string keptBytes((std::istreambuf_iterator<char>(kept)),
                                std::istreambuf_iterator<char>());
    Expect(keptBytes == typo, "the broken file is kept as storage.xml.bad");
    StorageCfg defaults;
    defaults.InitDefault();
    Expect(Held<StorageCfg>(restarted.mgr())->IsEqual(&defaults), "storage is at its defaults");
}

// What --check-config does: every file read as the module would load it,
// its own rules included, one line per problem (after `indent`). A missing
// file is none.
int CheckConfig(const std::filesystem::path& dir, const std::string& indent = "") {
    HostModule module(dir);
    std::vector<Vela::CfgError> problems;
    module.mgr().Check(problems);
    int found = 0;
    for (const Vela::CfgError& problem : problems) {
        if (problem.kind != Vela::CfgError::kMissing) {
            std::cout << indent << host::Narrow(problem.message) << "\n";
            ++found;
        }
    }
    return found == 0 ? 0 : 1;
}

void RunValueOutOfRange(const std::filesystem::path& dir) {
    Step("8. A hand edit puts a value out of range in network.xml; the module restarts");
    const std::string edited =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<Configuration Version=\"1\">\n"
        "  <Network Address=\"10.0.0.7\" Port=\"99999\" Dhcp=\"false\"/>\n"
        "</Configuration>\n";
    std::ofstream(dir / "network.xml") << edited;
    HostModule restarted(dir);
    StartUp(restarted.mgr());
    auto network = Held<NetworkCfg>(restarted.mgr());
    Expect(network->address == L"10.0.0.7" && network->port == 554 && !network->dhcp,
           "only the bad value takes its default");
    Expect(restarted.mgr().Save(NetworkCfg::kCategory) == Vela::Result::kOk,
           "the network settings are saved");
    std::ifstream kept(dir / "network.xml.bad");
    const std::string keptBytes((std::istreambuf_iterator<char>(kept)),
                                std::istreambuf_iterator<char>());
    Expect(keptBytes == edited, "the edited file is kept as network.xml.bad");
    std::cout << "   saved with port 554; the edit is kept as network.xml.bad\n";
}

void RunCheckConfig(const std::filesystem::path& dir) {
    Step("9. Before a restart, the operator checks an edit with --check-config");
    std::ofstream(dir / "recording.xml")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<Configuration Version=\"1\">\n"
           "  <Recording Start=\"25:00\" Stop=\"07:00\" RetentionDays=\"14\"/>\n"
           "</Configuration>\n";
    std::cout << "   $ vela-host-example --check-config " << dir.string() << "\n";
    Expect(CheckConfig(dir, "   ") == 1, "the module's own rule finds the bad start time");
    std::ofstream(dir / "recording.xml")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<Configuration Version=\"1\">\n"
           "  <Recording Start=\"23:00\" Stop=\"07:00\" RetentionDays=\"14\"/>\n"
           "</Configuration>\n";
    Expect(CheckConfig(dir, "   ") == 0, "the mended file passes");
    std::cout << "   mended to 23:00: no problem left\n";
}

void RunAccounts() {
    Step("6. User accounts: a group grants live view; the user inherits it");
    typedef Vela::UserAccount Accounts;
    Accounts accounts;  // owns the records handed to it

    auto operators = std::make_unique<Accounts::Group>();
    operators->name = L"operators";
    operators->permission.funcRights = {{L"live", 1}, {L"export", 0}};
    Expect(accounts.AddGroup(operators.get()) == 1, "the group is added");
    operators.release();

    // A real host takes the password from its login screen; it is never printed.
    const std::wstring password = L"example only";
    auto alice = std::make_unique<Accounts::User>();
    alice->name = L"alice";
    alice->password = password;
    alice->groupName = L"operators";
    alice->permission.funcRights = {{L"live", -1}, {L"export", -1}};
    Expect(accounts.AddUser(alice.get()) == 1, "the user is added");
    alice.release();

    const int right = accounts.Authenticate(L"alice", password);
    const int wrong = accounts.Authenticate(L"alice", L"guess");
    const int unknown = accounts.Authenticate(L"mallory", password);
    std::cout << "   alice with her password: "
              << (right == Vela::Result::kOk ? "accepted" : "refused")
              << "; with a wrong one: " << wrong << "; an unknown user: " << unknown << "\n";
    Expect(right == Vela::Result::kOk && wrong == Vela::Result::kWrongPassword &&
               unknown == Vela::Result::kUnknownUser,
           "authentication results");

    const int live = accounts.HasFuncRight(L"alice", L"live");
    const int exporting = accounts.HasFuncRight(L"alice", L"export");
    std::cout << "   alice may use live view: " << (live == Vela::Result::kGranted ? "yes" : "no")
              << "; export: " << (exporting == Vela::Result::kGranted ? "yes" : "no") << "\n";
    Expect(live == Vela::Result::kGranted && exporting == Vela::Result::kNotGranted,
           "rights inherited from the group");
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc > 1 && std::string(argv[1]) == "--check-config") {
            return CheckConfig(ChooseDir(argc - 1, argv + 1));
        }
        const std::filesystem::path dir = ChooseDir(argc, argv);
        std::cout << "Configuration directory: " << dir.string() << "\n";
        RunConfiguration(dir);
        RunAccounts();
        RunRestartAfterTypo(dir);
        RunValueOutOfRange(dir);
        RunCheckConfig(dir);
    } catch (const std::exception& e) {
        std::cout << "\nUnexpected: " << e.what() << "\n";
        return 1;
    }
    std::cout << "\nAll steps gave the expected results.\n";
    return 0;
}
