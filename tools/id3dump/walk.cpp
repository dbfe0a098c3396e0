/*
 * Turns the operands into one flat list of jobs whose order is the output order. collectJobs hands
 * directories to a Walker when recursion is on and makes a plain job of everything else. The
 * walker goes depth first: it reads a directory's entries in full, closes it, sorts them, then
 * appends files and recurses. Failures join the same list as jobs with an error text, so one
 * unreadable directory does not end the run.
 */
#include "walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <algorithm>
#include <utility>

#include "host.h"

namespace id3dump {

namespace {

struct DirectoryId {
    dev_t device;
    ino_t inode;
    bool operator==(const DirectoryId& other) const { return device == other.device && inode == other.inode; }
};

// Avoids a doubled slash when the operand ends in one: "music/" and "a.mp3" give "music/a.mp3".
std::string childPath(const std::string& directory, const std::string& name) {
    if (!directory.empty() && directory.back() == '/') return directory + name;
    return directory + "/" + name;
}

enum class EntryType { Directory, Regular, Other };

class Walker {
public:
    explicit Walker(std::vector<Job>& jobs) : jobs_(jobs) {}

    void walk(const std::string& directory) {
        DIR* dir = ::opendir(directory.c_str());
        if (!dir) {
            fail(directory, errno);
            return;
        }
        struct stat self;
        if (::fstat(::dirfd(dir), &self) == 0) {
            // Bind mounts can make a directory its own descendant.
            DirectoryId id{self.st_dev, self.st_ino};
            // Compares with the chain of parents alone, so a directory reached along two separate
            // branches is read both times.
            if (std::find(ancestors_.begin(), ancestors_.end(), id) != ancestors_.end()) {
                ::closedir(dir);
                jobs_.push_back(Job{directory, false, "directory loop, not read again"});
                return;
            }
            ancestors_.push_back(id);
        } else {
            // A placeholder, so that the pop at the end removes this level's entry and not a
            // parent's.
            ancestors_.push_back(DirectoryId{0, 0});
        }

        struct Entry {
            std::string name;
            EntryType type;
            int error;
        };
        std::vector<Entry> entries;
        const int fd = ::dirfd(dir);
        for (;;) {
            // readdir returns null both at the end and on failure, and only a cleared errno tells
            // them apart. Names read before a failure are still used, after the error job.
            errno = 0;
            struct dirent* entry = ::readdir(dir);
            if (!entry) {
                if (errno != 0) fail(directory, errno);
                break;
            }
            std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            int error = 0;
            EntryType type = typeOf(fd, name, entry->d_type, error);
            entries.push_back(Entry{std::move(name), type, error});
        }
        // Closed before descending, so that a deep tree holds one directory open.
        ::closedir(dir);
        // Sorting bare names puts "a/x" before "a.txt", although the whole paths would compare the
        // other way.
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
        for (const Entry& entry : entries) {
            std::string path = childPath(directory, entry.name);
            switch (entry.type) {
                case EntryType::Directory: walk(path); break;
                case EntryType::Regular: jobs_.push_back(Job{path, false, ""}); break;
                // Links and special files arrive here with error 0 and leave no job.
                case EntryType::Other:
                    if (entry.error) fail(path, entry.error);
                    break;
            }
        }
        ancestors_.pop_back();
    }

private:
    // Symbolic links are never followed; only a directory's own entries count.
    static EntryType typeOf(int directoryFd, const std::string& name, unsigned char type, int& error) {
        switch (type) {
            case DT_DIR: return EntryType::Directory;
            case DT_REG: return EntryType::Regular;
            // Some file systems do not report a type, so the entry itself is examined below,
            // relative to the directory, which must still be open.
            case DT_UNKNOWN: break;
            default: return EntryType::Other;
        }
        struct stat info;
        if (::fstatat(directoryFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            error = errno;
            return EntryType::Other;
        }
        if (S_ISDIR(info.st_mode)) return EntryType::Directory;
        if (S_ISREG(info.st_mode)) return EntryType::Regular;
        return EntryType::Other;
    }

    void fail(const std::string& path, int error) { jobs_.push_back(Job{path, false, errorText(error)}); }

    std::vector<Job>& jobs_;
    // The directories from the operand down to the one being walked; empty again between operands.
    std::vector<DirectoryId> ancestors_;
};

}  // namespace

std::vector<Job> collectJobs(const std::vector<std::string>& operands, bool recursive) {
    std::vector<Job> jobs;
    Walker walker(jobs);
    for (const std::string& operand : operands) {
        struct stat info;
        // "-" is standard input, never a directory to walk.
        if (recursive && operand != "-" && ::stat(operand.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            walker.walk(operand);
        else
            jobs.push_back(Job{operand, true, ""});
    }
    return jobs;
}

}  // namespace id3dump
