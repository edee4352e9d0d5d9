// A small client of the installed library, built against the public headers
// alone: one configuration class saved and loaded, a factory and a manager
// that bring the category to its defaults and persist a change, and a user
// check. It exits with 0 when every step gave the expected answer.
//
// Usage: vela-consumer [configuration-directory]

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

#include <boost/shared_ptr.hpp>

#include <vela/Result.h>
#include <vela/Version.h>
#include <vela/account/UserAccount.h>
#include <vela/cfg/CfgData.h>
#include <vela/cfg/CfgDataFactory.h>
#include <vela/cfg/CfgMgr.h>

namespace {

// The category that NetworkCfg passes to its base and NetworkCreator reports. The two must agree,
// since the manager is asked for the object by this number.
const Vela::u64 kNetworkCategory = 1;

// The network settings of a host: stored as
//   <Configuration Version="1"><Network Host="..." Port="..."/></Configuration>
class NetworkCfg final : public Vela::CfgData {
  public:
    // Starts from the defaults, so a new object has port 554, not the 0 of the member initializer.
    // The virtual call is settled here because the class is final.
    NetworkCfg() : CfgData(kNetworkCategory) { InitDefault(); }

    std::wstring host;
    unsigned port = 0;

    void GetFileName(std::wstring& name) override { name = L"network.xml"; }

    // The cast gives null for a null pointer or another configuration class, and both count as
    // unequal.
    int IsEqual(const CfgData* other) override {
        auto* that = dynamic_cast<const NetworkCfg*>(other);
        return that != nullptr && that->host == host && that->port == port;
    }

    // Refuses null or another class before anything is changed. Otherwise the whole object is
    // assigned, the base part included.
    int CopyFrom(const CfgData* other) override {
        auto* that = dynamic_cast<const NetworkCfg*>(other);
        if (that == nullptr) {
            return Vela::Result::kBadArgument;
        }
        *this = *that;
        return 0;
    }

    CfgData* Clone() override { return new NetworkCfg(*this); }

    void InitDefault() override {
        host = L"0.0.0.0";
        port = 554;
    }

    // Blanks the fields, which is not the same as InitDefault: the port becomes 0 here and 554
    // there.
    void Reset() override {
        host.clear();
        port = 0;
    }

    // Here `element` is the Network element itself, and any other name is refused with 1.
    // Attributes may come in any order and unknown ones are passed over. A field whose attribute
    // is absent keeps the value it had before the call.
    int LoadXml(Vela::CfgXmlReader* reader, Vela::XmlReader::Element* element) override {
        std::wstring name, value;
        if (!reader->GetElement(element, name) || name != L"Network") {
            return 1;
        }
        for (auto* a = reader->GetFirstAttribute(element); a != nullptr;
             a = reader->NextAttribute(a)) {
            if (!reader->GetAttribute(a, name, value)) {
                continue;
            }
            if (name == L"Host") {
                host = value;
            } else if (name == L"Port") {
                // Base 10 is fixed so that a leading zero does not mean octal: "0554" reads as
                // 554.
                port = static_cast<unsigned>(std::wcstoul(value.c_str(), nullptr, 10));
            }
        }
        return 0;
    }

    // The element and attribute names must stay the ones LoadXml compares with, or a saved file no
    // longer loads back.
    void SaveXml(Vela::CfgXmlWriter* writer) override {
        writer->BeginElement(L"Network");
        writer->WriteAttribute(L"Host", host);
        writer->WriteAttribute(L"Port", std::to_wstring(port));
        writer->EndElement();
    }
};

class NetworkCreator final : public Vela::CfgDataCreator {
  public:
    Vela::u64 GetCategory() override { return kNetworkCategory; }
    Vela::CfgData* NewCfgData() override { return new NetworkCfg; }
};

int failures = 0;

// Prints one line and counts a failure without stopping, so the later checks still run; main turns
// the count into the exit status.
void Check(bool ok, const char* what) {
    std::printf("%-52s %s\n", what, ok ? "ok" : "FAILED");
    failures += ok ? 0 : 1;
}

void RoundTripThroughBuffer() {
    NetworkCfg saved;
    // The ampersand and angle brackets are markup in XML, so the text survives only if writing
    // escapes it and reading undoes that. Both values differ from the defaults `loaded` starts
    // with, so a load that changed nothing would fail the comparison.
    saved.host = L"camera-gateway & <backup>";
    saved.port = 8554;

    unsigned char* buffer = nullptr;
    Vela::u64 size = 0;
    Check(saved.Save(buffer, size) == Vela::Result::kOk, "save to a buffer");

    NetworkCfg loaded;
    Check(loaded.Load(buffer, size) == Vela::Result::kOk && loaded.IsEqual(&saved),
          "load the buffer back");
    // Save allocated the buffer with new[], and releasing it falls to the caller.
    delete[] buffer;
}

void ManagerDefaultsAndSave(const std::wstring& dir) {
    // Declared before both managers, which keep a pointer to it, so that it is destroyed after
    // them.
    Vela::CfgDataFactory factory;
    factory.AddCreator(new NetworkCreator);

    Vela::CfgMgr mgr;
    mgr.SetDataFactory(&factory);
    mgr.SetDir(dir);
    Check(mgr.InitFactoryDefault() == Vela::Result::kOk, "make and save the factory defaults");

    boost::shared_ptr<Vela::CfgData> held;
    Check(mgr.GetCfgData(kNetworkCategory, held) == Vela::Result::kOk,
          "factory defaults held by the manager");
    // The cast holds because the only creator registered makes NetworkCfg objects. `held` shares
    // the manager's own object, so the new port is what the following Save writes.
    auto* network = static_cast<NetworkCfg*>(held.get());
    network->port = 10554;
    Check(mgr.Save(kNetworkCategory) == Vela::Result::kOk, "save the changed category");

    // This manager starts with nothing loaded, so port 10554 can reach it only through the file;
    // the default 554 would fail the comparison.
    Vela::CfgMgr fresh;
    fresh.SetDataFactory(&factory);
    fresh.SetDir(dir);
    Vela::CategorySet failed;
    fresh.Load(&failed);
    boost::shared_ptr<Vela::CfgData> reloaded;
    Check(failed.empty() && fresh.GetCfgData(kNetworkCategory, reloaded) == Vela::Result::kOk &&
              reloaded->IsEqual(network),
          "a second manager loads the saved file");
}

void AccountCheck() {
    Vela::UserAccount accounts;
    auto* operators = new Vela::UserAccount::Group;
    operators->name = L"operators";
    operators->permission.funcRights[L"ptz"] = 1;
    accounts.AddGroup(operators);

    auto* alice = new Vela::UserAccount::User;
    alice->name = L"alice";
    alice->password = L"s3cret";
    alice->groupName = L"operators";
    alice->permission.funcRights[L"ptz"] = -1;  // inherit from the group
    accounts.AddUser(alice);

    Check(accounts.Authenticate(L"alice", L"s3cret") == Vela::Result::kOk, "authenticate a user");
    Check(accounts.Authenticate(L"alice", L"S3cret") == Vela::Result::kWrongPassword,
          "refuse a wrong password");
    Check(accounts.HasFuncRight(L"alice", L"ptz") == Vela::Result::kGranted,
          "a right inherited from the group");
    // This right appears neither in the user's own map nor in the group's.
    Check(accounts.HasFuncRight(L"alice", L"export") == Vela::Result::kNotGranted,
          "a right not granted");
}

// The directory named on the command line, decoded in the user's locale.
bool Widen(const char* text, std::wstring& wide) {
    // With a null destination this only measures: it gives the length without the terminator, or
    // -1 for bytes the locale cannot decode.
    const std::size_t n = std::mbstowcs(nullptr, text, 0);
    if (n == static_cast<std::size_t>(-1)) {
        return false;
    }
    wide.resize(n);
    std::mbstowcs(&wide[0], text, n);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before Widen, because a program starts in the "C" locale and mbstowcs decodes by
    // the current one.
    std::setlocale(LC_CTYPE, "");
    std::printf("vela-platform-configuration %s\n", VELA_VERSION_STRING);
    std::wstring dir;
    if (!Widen(argc > 1 ? argv[1] : "vela-consumer-cfg", dir)) {
        std::fprintf(stderr, "the directory name is not text in this locale\n");
        return EXIT_FAILURE;
    }

    RoundTripThroughBuffer();
    ManagerDefaultsAndSave(dir);
    AccountCheck();

    std::printf("%s\n", failures == 0 ? "all checks passed" : "some checks FAILED");
    return failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
