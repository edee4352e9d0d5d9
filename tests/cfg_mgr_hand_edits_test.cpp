// Hand edits reach a running host: ReloadChanged takes in exactly the files
// that changed, each into a new object; the change descriptor wakes a poll
// loop; a save writes only what changed.

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/CfgMgrTestBase.h"

namespace vela_test {
namespace {

using Vela::CategorySet;
using Vela::CfgDataList;
using Vela::CfgError;

// Rewrites the file in place, keeping its inode.
void InPlace(const fs::path& file, const std::string& bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

// Replaces the file by a rename, as editors and deployment tools do.
void ByRename(const fs::path& file, const std::string& bytes) {
    const fs::path next = file.string() + ".swp";
    WriteFile(next, bytes);
    fs::rename(next, file);
}

void Touch(const fs::path& file) {
    const struct timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

struct Stamp {
    ino_t inode;
    struct timespec modified;
    struct timespec changed;
};

Stamp StampOf(const fs::path& file) {
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0);
    return Stamp{st.st_ino, st.st_mtim, st.st_ctim};
}

bool operator==(const Stamp& a, const Stamp& b) {
    return a.inode == b.inode && a.modified.tv_sec == b.modified.tv_sec &&
           a.modified.tv_nsec == b.modified.tv_nsec && a.changed.tv_sec == b.changed.tv_sec &&
           a.changed.tv_nsec == b.changed.tv_nsec;
}

// Whether `fd` becomes readable within `ms`.
bool Readable(int fd, int ms) {
    struct pollfd p {
        fd, POLLIN, 0
    };
    return ::poll(&p, 1, ms) == 1 && (p.revents & POLLIN) != 0;
}

// The names in `dir`.
std::set<std::string> Names(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// The value of a document written by Document().
std::wstring FromAscii(const std::string& document) {
    const std::string open = "Value=\"";
    const auto from = document.find(open) + open.size();
    const std::string value = document.substr(from, document.find('"', from) - from);
    return std::wstring(value.begin(), value.end());
}

constexpr int kWake = 5000;  // an event comes in microseconds; this is a bound

class CfgMgrHandEdits : public CfgMgrTestBase {
  public:
    // For the tables of cases, which reach the fixture through a reference.
    using CfgMgrTestBase::dir;
    using CfgMgrTestBase::factory;
    using CfgMgrTestBase::File;
    using CfgMgrTestBase::mgr;
    using CfgMgrTestBase::Put;

    void PutAndLoad(u64 category, const std::string& value) {
        Put(category, value);
        ASSERT_EQ(mgr.Load(category), 0);
    }

  protected:
    // ReloadChanged, with what it reported.
    int Reload(CategorySet& reloaded, CategorySet& failed) {
        return mgr.ReloadChanged(&reloaded, &failed);
    }
    // Whether ReloadChanged found nothing to do.
    bool NothingChanged() {
        CategorySet reloaded{99}, failed{99};
        const std::size_t told = observer.Calls().size();
        return Reload(reloaded, failed) == 0 && reloaded.empty() && failed.empty() &&
               observer.Calls().size() == told;
    }
};

struct HandEdit {
    const char* name;
    std::function<void(const fs::path&)> edit;
    bool reloaded;           // the file is taken in
    CfgError::Kind failure;  // kNone, or the failure reported once
    std::wstring after;      // the held value afterwards
};

const std::vector<HandEdit>& HandEdits() {
    static const std::vector<HandEdit> edits = {
        {"nothing", [](const fs::path&) {}, false, CfgError::kNone, L"aaaa"},
        {"in place", [](const fs::path& f) { InPlace(f, Document("edited")); }, true,
         CfgError::kNone, L"edited"},
        // At once, same size: on a fast machine the same times too, so the
        // stamp alone cannot tell.
        {"in place, same size", [](const fs::path& f) { InPlace(f, Document("bbbb")); }, true,
         CfgError::kNone, L"bbbb"},
        {"by rename", [](const fs::path& f) { ByRename(f, Document("renamed")); }, true,
         CfgError::kNone, L"renamed"},
        {"touched", [](const fs::path& f) { Touch(f); }, false, CfgError::kNone, L"aaaa"},
        {"same bytes again", [](const fs::path& f) { ByRename(f, Document("aaaa")); }, false,
         CfgError::kNone, L"aaaa"},
        {"removed", [](const fs::path& f) { fs::remove(f); }, false, CfgError::kMissing, L"aaaa"},
        {"typo", [](const fs::path& f) { InPlace(f, Document("aaaa").substr(0, 70)); }, false,
         CfgError::kMalformed, L"aaaa"},
    };
    return edits;
}

TEST_F(CfgMgrHandEdits, ReloadChangedTakesInEveryEditOnce) {
    u64 category = 0;
    for (const HandEdit& c : HandEdits()) {
        SCOPED_TRACE(c.name);
        Register(++category);
        Put(category, "aaaa");
        ASSERT_EQ(mgr.Load(category), 0);
        ASSERT_TRUE(NothingChanged()) << "a load is seen";
        const Ptr before = Held(category);
        const std::size_t told = observer.Calls().size();

        c.edit(File(category));
        CategorySet reloaded{99}, failed{99};
        EXPECT_EQ(Reload(reloaded, failed), c.failure == CfgError::kNone ? 0 : 1);

        EXPECT_EQ(reloaded, c.reloaded ? CategorySet{category} : CategorySet{});
        EXPECT_EQ(failed, c.failure != CfgError::kNone ? CategorySet{category} : CategorySet{});
        const Ptr after = Held(category);
        EXPECT_EQ(As(after).value, c.after);
        EXPECT_EQ(As(before).value, L"aaaa") << "the old instance is never changed";
        EXPECT_EQ(after != before, c.reloaded) << "a new object replaces the held one";
        const auto calls = observer.Calls();
        ASSERT_EQ(calls.size(), told + (c.reloaded ? 1 : 0));
        if (c.reloaded) {
            EXPECT_EQ(calls.back().objects, (Vela::CfgDataMap{{category, after}}));
        }
        CfgError error;
        if (c.failure != CfgError::kNone) {
            ASSERT_EQ(mgr.GetLastError(category, error), 0);
            EXPECT_EQ(error.kind, c.failure);
        }
        EXPECT_TRUE(NothingChanged()) << "reported once";
    }
}

TEST_F(CfgMgrHandEdits, AFailedFileIsTriedAgainOnceItChangesAgain) {
    Register(1);
    Put(1, "good");
    ASSERT_EQ(mgr.Load(u64{1}), 0);
    InPlace(File(1), Document("good").substr(0, 70));
    CategorySet reloaded, failed;
    EXPECT_EQ(Reload(reloaded, failed), 1);
    EXPECT_EQ(failed, CategorySet{1});
    EXPECT_TRUE(NothingChanged());

    InPlace(File(1), Document("fixed"));
    EXPECT_EQ(Reload(reloaded, failed), 0);
    EXPECT_EQ(reloaded, CategorySet{1});
    EXPECT_EQ(As(Held(1)).value, L"fixed");
    CfgError error;
    EXPECT_EQ(mgr.GetLastError(1, error), 121) << "the success clears the record";

    fs::remove(File(1));
    EXPECT_EQ(Reload(reloaded, failed), 1);
    EXPECT_EQ(failed, CategorySet{1});
    EXPECT_TRUE(NothingChanged()) << "a file gone is reported once";
    Put(1, "back");
    EXPECT_EQ(Reload(reloaded, failed), 0);
    EXPECT_EQ(As(Held(1)).value, L"back");
}

TEST_F(CfgMgrHandEdits, FilesOfCategoriesNotHeld) {
    Register(1);
    Register(2);
    Put(1, "one");
    CategorySet reloaded, failed;
    // A new manager has seen nothing: every file there is news, and a file
    // missing for a category not held is none.
    EXPECT_EQ(Reload(reloaded, failed), 0);
    EXPECT_EQ(reloaded, CategorySet{1});
    EXPECT_TRUE(failed.empty());
    EXPECT_FALSE(Held(2));

    Put(2, "two");
    EXPECT_EQ(Reload(reloaded, failed), 0);
    EXPECT_EQ(reloaded, CategorySet{2});
    EXPECT_EQ(As(Held(2)).value, L"two");

    // Clear keeps what the manager knows of the file.
    mgr.Clear(u64{2});
    EXPECT_TRUE(NothingChanged());
    EXPECT_FALSE(Held(2));
}

TEST_F(CfgMgrHandEdits, OwnSavesAreNoChangesAnotherManagersAre) {
    Register(1);
    Put(1, "first");
    ASSERT_EQ(mgr.Load(u64{1}), 0);
    CfgDataList objects{NewObject(1, L"mine")};
    ASSERT_EQ(mgr.SetCfgData(objects), 0);
    EXPECT_TRUE(NothingChanged());
    As(Held(1)).value = L"changed and saved";
    ASSERT_EQ(mgr.Save(), 0);
    EXPECT_TRUE(NothingChanged());

    Vela::CfgMgr other;
    other.SetDataFactory(&factory);
    other.SetDir(dir.Wide());
    CfgDataList theirs{NewObject(1, L"theirs")};
    ASSERT_EQ(other.SetCfgData(theirs), 0);
    CategorySet reloaded, failed;
    EXPECT_EQ(Reload(reloaded, failed), 0);
    EXPECT_EQ(reloaded, CategorySet{1});
    EXPECT_EQ(As(Held(1)).value, L"theirs");
}

TEST_F(CfgMgrHandEdits, ANewDirectoryCountsAsChanged) {
    Register(1);
    Put(1, "here");
    ASSERT_EQ(mgr.Load(u64{1}), 0);
    ScratchDir elsewhere("mgr-elsewhere");
    WriteFile(elsewhere.path() / Name(1), Document("there"));
    ASSERT_EQ(mgr.SetDir(elsewhere.Wide()), 0);
    CategorySet reloaded, failed;
    EXPECT_EQ(Reload(reloaded, failed), 0);
    EXPECT_EQ(reloaded, CategorySet{1});
    EXPECT_EQ(As(Held(1)).value, L"there");
}

TEST_F(CfgMgrHandEdits, ChangeDescriptorWakesOnAnEditAndIsDrained) {
    Register(1);
    Put(1, "one");
    ASSERT_EQ(mgr.Load(u64{1}), 0);
    const int fd = mgr.GetChangeFd();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(mgr.GetChangeFd(), fd) << "one descriptor for the manager's life";
    EXPECT_NE(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    ASSERT_TRUE(NothingChanged());
    EXPECT_FALSE(Readable(fd, 0));

    ByRename(File(1), Document("edited"));
    EXPECT_TRUE(Readable(fd, kWake));
    CategorySet reloaded, failed;
    EXPECT_EQ(Reload(reloaded, failed), 0);
    EXPECT_EQ(reloaded, CategorySet{1});
    EXPECT_FALSE(Readable(fd, 0)) << "drained";

    // A queue overflow loses events, not the watch.
    for (int i = 0; i < 20000; ++i) {
        Touch(File(1));
    }
    EXPECT_TRUE(Readable(fd, kWake));
    EXPECT_TRUE(NothingChanged());
    EXPECT_FALSE(Readable(fd, 0));
    InPlace(File(1), Document("after the overflow"));
    EXPECT_TRUE(Readable(fd, kWake));
    EXPECT_EQ(Reload(reloaded, failed), 0);
    EXPECT_EQ(As(Held(1)).value, L"after the overflow");
}

TEST_F(CfgMgrHandEdits, ChangeDescriptorFollowsTheDirectory) {
    Register(1);
    const int fd = mgr.GetChangeFd();
    ASSERT_GE(fd, 0);

    // Another directory set: the same descriptor watches it.
    ScratchDir other("mgr-other");
    ASSERT_EQ(mgr.SetDir(other.Wide()), 0);
    EXPECT_EQ(mgr.GetChangeFd(), fd);
    WriteFile(other.path() / Name(1), Document("other"));
    EXPECT_TRUE(Readable(fd, kWake));
    CategorySet reloaded, failed;
    EXPECT_EQ(Reload(reloaded, failed), 0);
    EXPECT_EQ(reloaded, CategorySet{1});

    // A directory that does not exist yet is watched once a save makes it.
    const fs::path later = other.path() / "later";
    ASSERT_EQ(mgr.SetDir(Wide(later.string())), 0);
    EXPECT_EQ(mgr.GetChangeFd(), fd);
    As(Held(1)).value = L"saved";
    ASSERT_EQ(mgr.Save(), 0);
    ASSERT_TRUE(fs::exists(later / Name(1)));
    mgr.ReloadChanged(nullptr, nullptr);
    InPlace(later / Name(1), Document("edited"));
    EXPECT_TRUE(Readable(fd, kWake));

    // The directory removed and made again: the watch is armed anew.
    EXPECT_EQ(Reload(reloaded, failed), 0);
    fs::remove_all(later);
    EXPECT_TRUE(Readable(fd, kWake));
    EXPECT_EQ(Reload(reloaded, failed), 1) << "the file is gone";
    fs::create_directory(later);
    mgr.ReloadChanged(nullptr, nullptr);
    WriteFile(later / Name(1), Document("made again"));
    EXPECT_TRUE(Readable(fd, kWake));
    EXPECT_EQ(Reload(reloaded, failed), 0);
    EXPECT_EQ(As(Held(1)).value, L"made again");
}

// A save whose document is the one last read or written writes nothing, in
// every form: the file keeps its inode and times, and an edit made meanwhile
// stays for ReloadChanged.
TEST_F(CfgMgrHandEdits, UnchangedSavesWriteNothing) {
    struct Form {
        const char* name;
        std::function<int(Vela::CfgMgr&, const Ptr& held, u64)> save;
    };
    const std::vector<Form> forms = {
        {"Save()", [](Vela::CfgMgr& m, const Ptr&, u64) { return m.Save(); }},
        {"Save(category)", [](Vela::CfgMgr& m, const Ptr&, u64 c) { return m.Save(c); }},
        {"Save(categories)",
         [](Vela::CfgMgr& m, const Ptr&, u64 c) { return m.Save(CategorySet{c}); }},
        {"SetCfgData",
         [](Vela::CfgMgr& m, const Ptr& held, u64 c) {
             // Unequal by its IsEqual, but the same document.
             Ptr same = NewObject(c, As(held).value);
             As(same).recipe.equalAnswer = 0;
             As(held).recipe.equalAnswer = 0;
             CfgDataList objects{same};
             return m.SetCfgData(objects);
         }},
        {"InitFactoryDefault",
         [](Vela::CfgMgr& m, const Ptr&, u64 c) {
             m.Clear(c);  // so that a new default object is saved
             return m.InitFactoryDefault(CategorySet{c});
         }},
    };
    u64 category = 0;
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        Register(++category);
        const std::wstring value =
            std::string(form.name) == "InitFactoryDefault" ? TestCfg::kDefault : L"aaaa";
        CfgDataList objects{NewObject(category, value)};
        ASSERT_EQ(mgr.SetCfgData(objects), 0);
        const Stamp before = StampOf(File(category));
        const std::string bytes = ReadFile(File(category));
        const auto names = Names(dir.path());
        const int fd = mgr.GetChangeFd();
        ASSERT_GE(fd, 0);
        mgr.ReloadChanged(nullptr, nullptr);  // drains the descriptor
        ASSERT_FALSE(Readable(fd, 0));

        EXPECT_EQ(form.save(mgr, Held(category), category), 0);

        // The directory's watch would have seen any file made, written or
        // renamed there, even one gone again.
        EXPECT_FALSE(Readable(fd, 0)) << "no temporary, no write, no rename";
        EXPECT_TRUE(StampOf(File(category)) == before) << "no new file, nothing written";
        EXPECT_EQ(ReadFile(File(category)), bytes);
        EXPECT_EQ(Names(dir.path()), names) << "no copy kept, no temporary left";
        CfgError error;
        EXPECT_EQ(mgr.GetLastError(category, error), 121);

        // An edit made meanwhile stays, for ReloadChanged to take in.
        InPlace(File(category), Document("edited by hand"));
        EXPECT_EQ(form.save(mgr, Held(category), category), 0);
        EXPECT_EQ(OnDisk(category), L"edited by hand");
        CategorySet reloaded, failed;
        EXPECT_EQ(Reload(reloaded, failed), 0);
        EXPECT_EQ(reloaded, CategorySet{category});
    }
}

// A save that must write over a file changed since the manager read or wrote
// it keeps the edit first as `<name>.edited`, and says so.
TEST_F(CfgMgrHandEdits, ASaveOverAnUnseenEditKeepsItAsEdited) {
    struct Case {
        const char* name;
        std::function<void(CfgMgrHandEdits&, u64)> before;       // the manager's side first
        std::function<std::string(CfgMgrHandEdits&, u64)> edit;  // the bytes it leaves
    };
    const std::vector<Case> cases = {
        {"in place, same size, at once", [](CfgMgrHandEdits& t, u64 c) { t.PutAndLoad(c, "aaaa"); },
         [](CfgMgrHandEdits& t, u64 c) {
             InPlace(t.File(c), Document("bbbb"));
             return Document("bbbb");
         }},
        {"by rename", [](CfgMgrHandEdits& t, u64 c) { t.PutAndLoad(c, "aaaa"); },
         [](CfgMgrHandEdits& t, u64 c) {
             ByRename(t.File(c), Document("renamed"));
             return Document("renamed");
         }},
        {"made after a load found none",
         [](CfgMgrHandEdits& t, u64 c) { EXPECT_EQ(t.mgr.Load(c), 1); },
         [](CfgMgrHandEdits& t, u64 c) {
             t.Put(c, "made");
             return Document("made");
         }},
        {"mended after a load failed",
         [](CfgMgrHandEdits& t, u64 c) {
             WriteFile(t.File(c), "<Configuration");
             EXPECT_EQ(t.mgr.Load(c), 1);
         },
         [](CfgMgrHandEdits& t, u64 c) {
             ByRename(t.File(c), Document("mended"));
             return Document("mended");
         }},
        {"another manager's save", [](CfgMgrHandEdits& t, u64 c) { t.PutAndLoad(c, "aaaa"); },
         [](CfgMgrHandEdits& t, u64 c) {
             Vela::CfgMgr other;
             other.SetDataFactory(&t.factory);
             other.SetDir(t.dir.Wide());
             CfgDataList theirs{NewObject(c, L"theirs")};
             EXPECT_EQ(other.SetCfgData(theirs), 0);
             return ReadFile(t.File(c));
         }},
    };
    u64 category = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Register(++category);
        c.before(*this, category);
        const std::string edit = c.edit(*this, category);
        ASSERT_EQ(::chmod(File(category).c_str(), 0640), 0);

        CfgDataList objects{NewObject(category, L"the host's")};
        EXPECT_EQ(mgr.SetCfgData(objects), 0);

        const fs::path kept = File(category).string() + ".edited";
        EXPECT_EQ(OnDisk(category), L"the host's");
        EXPECT_EQ(ReadFile(kept), edit);
        EXPECT_EQ(fs::status(kept).permissions(), fs::perms(0640));
        EXPECT_FALSE(fs::exists(File(category).string() + ".bad"));
        CfgError error;
        ASSERT_EQ(mgr.GetLastError(category, error), 0);
        EXPECT_EQ(error.kind, CfgError::kEditKept);
        EXPECT_EQ(error.keptAs, kept.wstring());
        EXPECT_EQ(error.message, File(category).wstring() +
                                     L": changed on disk since it was read; the edit is kept as " +
                                     Name(category) + L".edited");

        // The file is the manager's own now: the next save keeps nothing.
        fs::remove(kept);
        As(Held(category)).value = L"changed again";
        EXPECT_EQ(mgr.Save(category), 0);
        EXPECT_FALSE(fs::exists(kept));
        EXPECT_EQ(mgr.GetLastError(category, error), 121);
    }
}

TEST_F(CfgMgrHandEdits, AnEditThatCannotBeKeptFailsTheSave) {
    Register(1);
    PutAndLoad(1, "aaaa");
    ByRename(File(1), Document("edited"));
    fs::create_directory(File(1).string() + ".edited");  // no copy can take the name
    CfgDataList objects{NewObject(1, L"the host's")};
    EXPECT_EQ(mgr.SetCfgData(objects), 1);
    EXPECT_EQ(ReadFile(File(1)), Document("edited")) << "the file stays";
    CfgError error;
    ASSERT_EQ(mgr.GetLastError(1, error), 0);
    EXPECT_EQ(error.kind, CfgError::kNotSaved);
    EXPECT_EQ(error.step, CfgError::kCreate);
}

// Reader threads use the objects they get while another thread takes in
// edits: every object a reader gets is one whole version, never changed in
// its hands (the sanitizer suites run this for races too).
TEST_F(CfgMgrHandEdits, ReadersNeverSeeAnObjectChangeUnderThem) {
    constexpr u64 kCategories = 3;
    constexpr int kRounds = 150;
    for (u64 c = 1; c <= kCategories; ++c) {
        Register(c);
        Put(c, "v0-" + std::to_string(c));
    }
    ASSERT_EQ(mgr.Load(nullptr), 0);
    std::atomic<bool> done{false};
    std::atomic<int> torn{0}, reads{0};
    auto reader = [&](u64 first) {
        for (u64 c = first; !done; c = c % kCategories + 1) {
            Ptr object = Held(c);
            const std::wstring seen = As(object).value;
            // A version names its category, and stays what it was.
            const std::wstring suffix = L"-" + std::to_wstring(c);
            torn += seen.size() < suffix.size() ||
                    seen.compare(seen.size() - suffix.size(), suffix.size(), suffix) != 0 ||
                    As(object).value != seen;
            ++reads;
        }
    };
    std::vector<std::thread> readers;
    for (u64 r = 1; r <= 4; ++r) {
        readers.emplace_back(reader, r % kCategories + 1);
    }
    std::thread reloader([&] {
        while (!done) {
            mgr.ReloadChanged(nullptr, nullptr);
        }
    });
    for (int round = 1; round <= kRounds; ++round) {
        const u64 c = static_cast<u64>(round) % kCategories + 1;
        ByRename(File(c), Document("v" + std::to_string(round) + "-" + std::to_string(c)));
    }
    done = true;
    reloader.join();
    for (std::thread& t : readers) {
        t.join();
    }
    CategorySet reloaded, failed;
    EXPECT_EQ(Reload(reloaded, failed), 0);
    EXPECT_TRUE(failed.empty());
    for (u64 c = 1; c <= kCategories; ++c) {
        EXPECT_EQ(As(Held(c)).value, FromAscii(ReadFile(File(c))));
    }
    EXPECT_EQ(torn, 0);
    EXPECT_GT(reads, 0);
}

}  // namespace
}  // namespace vela_test
