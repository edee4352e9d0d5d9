#include "cfg/KnownFiles.h"

namespace Vela {

namespace {

// What a save keeps of a file that changed since the manager last read or
// wrote it, judged on the file the copy is made of: the very file found
// changed (`found`, where a look found it so), or any file but the one last
// seen (`seen`), such as one put at the name after the look. Never the
// manager's own document.
void AddEditRules(const FileStamp* found, const FileStamp& seen, std::vector<KeepRule>& rules) {
    KeepRule rule;
    rule.suffix = kEditedSuffix;
    if (found != nullptr) {
        rule.condition = KeepRule::kSameFile;
        rule.stamp = *found;
        rules.push_back(rule);
    }
    rule.condition = KeepRule::kOtherFile;
    rule.stamp = seen;
    rules.push_back(rule);
}

}  // namespace

bool IsUnchanged(const KnownFile& file, const std::string& bytes) {
    FileStamp now;
    return file.IsSeen() && file.seen.Holds(bytes.data(), bytes.size()) &&
           ReadFileStamp(file.native, now) == 0;
}

void RememberWritten(KnownFile& file, const std::string& bytes, FileStamp stamp,
                     std::int64_t takenAt) {
    if (!stamp.IsFile()) {
        ReadFileStamp(file.native, stamp);
    }
    file.seen.Wrote(file.native, bytes.data(), bytes.size(), stamp, takenAt);
}

std::vector<KeepRule> BadFileRules(const FileStamp& failedFile) {
    std::vector<KeepRule> rules(failedFile.IsFile() ? 2 : 1);
    for (KeepRule& rule : rules) {
        rule.suffix = ".bad";
        rule.replace = false;
    }
    if (failedFile.IsFile()) {
        rules[0].condition = KeepRule::kSameFile;
        rules[0].stamp = failedFile;
        rules[0].replace = true;
    }
    return rules;
}

void KeepUnseenEdit(KnownFile& file, std::vector<KeepRule>& rules) {
    if (!file.IsSeen()) {
        return;  // nothing was read or written here: no edit can be unseen
    }
    // After the copy of a file whose load failed, where one is due; that
    // file is the one last seen, so the edit rules keep only other files.
    const auto after = rules.empty() ? rules.end() : rules.begin() + 1;
    std::vector<KeepRule> edits;
    StampedRead read;
    if (file.seen.Look(file.native, read, nullptr) == SeenFile::kChanged) {
        AddEditRules(&read.stamp, file.seen.Stamp(), edits);
    } else {
        AddEditRules(nullptr, file.seen.Stamp(), edits);
    }
    rules.insert(after, edits.begin(), edits.end());
}

bool LookAt(FileLook& look) {
    KnownFile& file = *look.file;
    SeenFile::Change change;
    if (file.IsSeen()) {
        change = file.seen.Look(file.native, look.read, nullptr);
    } else {
        // Never read or written here: a file there is news.
        ReadStamped(file.native, look.read);
        change =
            look.read.status == FileReadStatus::kMissing ? SeenFile::kGone : SeenFile::kChanged;
    }
    if (change == SeenFile::kGone && !look.held) {
        // No file for a category not held is no news.
        file.seen.Saw(file.native, look.read);
        return false;
    }
    return change != SeenFile::kSame;
}

}  // namespace Vela
