#include "platform/posix/files/path_guard.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/xattr.h>
#endif

#include <algorithm>
#include <memory>

#include "platform/file_errors.h"
#include "platform/posix/files/changer_rights.h"

namespace vexdrift::platform {

namespace {

// A directory is held by a descriptor that can look into it and no more.
#ifdef O_PATH
constexpr int kLookInto = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#else
constexpr int kLookInto = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#endif
// More links than this on one path is a loop, as the system counts it.
constexpr int kMostLinks = 40;
// The names looked up in one walk, links' names included: a maze of links
// full of "d/.." steps, which its maker may plant, ends the walk with ELOOP
// rather than cost a search tens of thousands of looks per trial. A path
// of the game's needs a handful.
constexpr int kMostSteps = 4096;
// A file that changes between its check and its open, again and again.
constexpr int kMostWalks = 3;

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The same object as it was: a change of its owner, mode or ACL changes
// its time of last change too.
bool unchanged(const struct stat& a, const struct stat& b) {
  return sameFile(a, b) && a.st_mode == b.st_mode && a.st_uid == b.st_uid && a.st_gid == b.st_gid &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// The access ACL of a directory held open (`name` null), or of the entry
// `name` of it, not followed: true with its bytes in `attribute`, empty
// where it has none (or its file system keeps none); false where it cannot
// be read, and then nobody can tell who may write. The descriptor may be
// one that only looks into the directory, from which the attribute is not
// read but through its name in /proc.
bool readAcl(int fd, const char* name, std::string& attribute) {
  attribute.clear();
#ifdef __linux__
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (name) path += std::string("/") + name;
  // The descriptor's name in /proc is followed to the directory; an entry
  // named in it is not followed.
  const auto read = name ? lgetxattr : getxattr;
  static constexpr const char* kAccessAcl = "system.posix_acl_access";
  for (;;) {
    ssize_t size = read(path.c_str(), kAccessAcl, nullptr, 0);
    if (size >= 0) {
      attribute.resize(static_cast<std::size_t>(size));
      size = read(path.c_str(), kAccessAcl, attribute.data(), attribute.size());
      if (size >= 0) {
        attribute.resize(static_cast<std::size_t>(size));
        return true;
      }
      if (errno == ERANGE) continue;  // it grew meanwhile
    }
    attribute.clear();
    return errno == ENODATA || errno == EOPNOTSUPP;
  }
#else
  (void)fd;
  (void)name;
  return true;
#endif
}

// What the permission bits give `changer` on a file of `status`: those of
// the owner, else of the group, else of everyone else, as the system picks
// them.
bool modesAllow(const PathChanger& changer, const struct stat& status, int access) {
  unsigned bits = status.st_mode & 7u;
  if (changer.user == status.st_uid)
    bits = (status.st_mode >> 6) & 7u;
  else if (changer.group == status.st_gid ||
           std::binary_search(changer.groups.begin(), changer.groups.end(), status.st_gid))
    bits = (status.st_mode >> 3) & 7u;
  return (bits & static_cast<unsigned>(access)) == static_cast<unsigned>(access);
}

// The refusal of a file that a changer could not write, or that changes
// under every look.
int refuseUntrusted(FileOutcome& refusal) {
  refusal = {FileFault::untrusted};
  errno = EACCES;
  return -1;
}

}  // namespace

// One walk: every directory it looked in, in order, each with its
// descriptor and what it was when opened; and the end.
struct PathGuard::Walk {
  struct Directory {
    int fd;
    struct stat status;
    std::unique_ptr<Descriptor> opened;  // null for the run's current directory
  };
  std::vector<Directory> directories;
  int parent = -1;     // the directory holding the end
  std::string last;    // the end's name there
  bool found = false;  // the end exists; `status` is what it is
  struct stat status {};
  bool throughLink = false;       // a link was followed on the way
  std::vector<struct stat> seen;  // every directory, link and file it looked at, in order
  bool directoryAcl = false;      // a directory it looked in has an extended ACL
};

PathGuard::PathGuard() : changers_(geteuid()) {
  privileged_ = changers_.runner() == 0 || overridesFileRights();
  if (!privileged_) return;
  starter_ = getuid();  // the real user never changes in a run
  do directory_ = ::open(".", kLookInto & ~O_NOFOLLOW);
  while (directory_ < 0 && errno == EINTR);
  // No current directory to hold: every walk fails, as every open would.
  if (directory_ < 0) directoryError_ = errno;
}

PathGuard::~PathGuard() {
  if (directory_ >= 0) ::close(directory_);
}

bool PathGuard::walk(const std::string& name, Walk& walk) {
  changers_.clear();
  // Whoever started the run counts among those who could change the path,
  // whatever the path: a setuid copy, or one holding capabilities, writes
  // only what its starter could.
  changers_.addStarter(starter_);
  walk = Walk{};
  if (directory_ < 0) {
    errno = directoryError_;
    return false;
  }
  int directory = directory_;
  struct stat directoryStatus {};
  if (fstat(directory, &directoryStatus) != 0) return false;
  walk.directories.push_back({directory, directoryStatus, nullptr});
  walk.seen.push_back(directoryStatus);

  // The names still to look up, the next one last.
  std::vector<std::string> pending;
  auto push = [&](const std::string& path) {
    std::size_t end = path.size();
    while (end > 0) {
      const std::size_t slash = path.rfind('/', end - 1);
      const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
      if (end > start) pending.push_back(path.substr(start, end - start));
      if (slash == std::string::npos) break;
      end = slash;
    }
  };
  push(name);
  if (pending.empty()) {
    errno = ENOENT;
    return false;
  }
  int links = 0;
  int steps = 0;
  while (!pending.empty()) {
    if (++steps > kMostSteps) {
      errno = ELOOP;
      return false;
    }
    const std::string step = std::move(pending.back());
    pending.pop_back();
    if (step == ".") continue;
    struct stat status {};
    if (fstatat(directory, step.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return false;
      const AclWriters* acl = nullptr;
      if (!aclOf(directory, directoryStatus, acl)) return false;
      walk.directoryAcl = walk.directoryAcl || acl;
      changers_.addStep(directoryStatus, nullptr, acl);
      // The end is missing: the file to make, or a link that leads nowhere.
      if (!pending.empty()) {
        errno = ENOTDIR;  // a directory on the way is missing
        return false;
      }
      walk.parent = directory;
      walk.last = step;
      return addMounters(walk);
    }
    const AclWriters* acl = nullptr;
    if (!aclOf(directory, directoryStatus, acl)) return false;
    walk.directoryAcl = walk.directoryAcl || acl;
    changers_.addStep(directoryStatus, &status, acl);
    walk.seen.push_back(status);
    if (S_ISLNK(status.st_mode)) {
      if (++links > kMostLinks) {
        errno = ELOOP;
        return false;
      }
      std::string target(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 4095) + 1,
                         '\0');
      const ssize_t length = readlinkat(directory, step.c_str(), target.data(), target.size());
      if (length < 0) return false;
      // A link changed to a longer one since it was looked at: look again.
      if (static_cast<std::size_t>(length) >= target.size()) {
        errno = EAGAIN;
        return false;
      }
      target.resize(static_cast<std::size_t>(length));
      walk.throughLink = true;
      push(target);
      if (target.empty() || target[0] == '/') {
        if (target.empty()) {
          errno = ENOENT;
          return false;
        }
        int root;
        do root = ::open("/", kLookInto & ~O_NOFOLLOW);
        while (root < 0 && errno == EINTR);
        if (root < 0) return false;
        auto opened = std::make_unique<Descriptor>(root);
        directory = root;
        if (fstat(directory, &directoryStatus) != 0) return false;
        walk.directories.push_back({directory, directoryStatus, std::move(opened)});
        walk.seen.push_back(directoryStatus);
      }
      continue;
    }
    if (pending.empty()) {
      walk.parent = directory;
      walk.last = step;
      walk.found = true;
      walk.status = status;
      return addMounters(walk);
    }
    if (!S_ISDIR(status.st_mode)) {
      errno = ENOTDIR;
      return false;
    }
    int next;
    do next = openat(directory, step.c_str(), kLookInto);
    while (next < 0 && errno == EINTR);
    if (next < 0) return false;
    auto held = std::make_unique<Descriptor>(next);
    struct stat opened {};
    if (fstat(next, &opened) != 0) return false;
    // Replaced between the look and the open: the walk starts again.
    if (!sameFile(opened, status)) {
      errno = EAGAIN;
      return false;
    }
    directory = next;
    directoryStatus = opened;
    walk.directories.push_back({directory, directoryStatus, std::move(held)});
  }
  errno = ENOENT;
  return false;
}

bool PathGuard::addMounters(const Walk& walk) {
  for (const Walk::Directory& directory : walk.directories)
    if (!addMounter(directory.status.st_dev, directory.fd, nullptr)) return false;
  // A file mounted over the name lies on a file system of its own.
  if (walk.found && walk.status.st_dev != walk.directories.back().status.st_dev)
    return addMounter(walk.status.st_dev, walk.parent, walk.last.c_str());
  return true;
}

bool PathGuard::aclOf(int fd, const struct stat& status, const AclWriters*& writers) {
  writers = nullptr;
  auto seen = std::find_if(acls_.begin(), acls_.end(), [&](const AclSeen& a) {
    return sameFile(a.status, status) && a.status.st_ctim.tv_sec == status.st_ctim.tv_sec &&
           a.status.st_ctim.tv_nsec == status.st_ctim.tv_nsec;
  });
  if (seen == acls_.end()) {
    std::string attribute;
    AclWriters found;
    if (!readAcl(fd, nullptr, attribute) ||
        (!attribute.empty() && !readAclWriters(attribute, found))) {
      errno = EACCES;  // who may write it cannot be told
      return false;
    }
    if (acls_.size() >= 64) acls_.clear();
    seen = acls_.insert(acls_.end(), {status, std::move(found)});
  }
  if (seen->writers.extended) writers = &seen->writers;
  return true;
}

// The system decides, with the file-system rights switched to the
// changer's, wherever that works and took effect; elsewhere the permission
// bits decide. `name` null looks at the descriptor itself.
bool PathGuard::mayAccess(const PathChanger& changer, int descriptor, const struct stat& status,
                          const char* name, int access) {
  switch (rights_.ask(changer, descriptor, name, access)) {
    case ChangerRights::Answer::yes: return true;
    case ChangerRights::Answer::no: return false;
    case ChangerRights::Answer::unknown: break;
  }
  // The bits know nothing of an ACL that says more than the mode: there,
  // nobody can tell from them who may do what.
  std::string attribute;
  AclWriters acl;
  if (!readAcl(descriptor, name, attribute) ||
      (!attribute.empty() && (!readAclWriters(attribute, acl) || acl.extended)))
    return false;
  // The bits know nothing of a file system mounted read-only: nobody may
  // write there.
  struct statvfs place {};
  if ((access & W_OK) != 0 && fstatvfs(descriptor, &place) == 0 && (place.f_flag & ST_RDONLY) != 0)
    return false;
  return access == F_OK || modesAllow(changer, status, access);
}

// Whether a changer's groups could change any answer: some directory of
// the walk, or the file at its end, gives its group other rights than
// everyone else, or has an ACL (whose named groups may).
bool PathGuard::groupsMatter(const Walk& walk) {
  auto differs = [](const struct stat& s) { return ((s.st_mode >> 3) & 7u) != (s.st_mode & 7u); };
  if (walk.directoryAcl) return true;
  for (const Walk::Directory& directory : walk.directories)
    if (differs(directory.status)) return true;
  if (!walk.found) return false;
  std::string attribute;
  return differs(walk.status) || !readAcl(walk.parent, walk.last.c_str(), attribute) ||
         !attribute.empty();
}

bool PathGuard::changersMayWrite(const Walk& walk) {
  // The same objects as at the last check, none of them changed since: the
  // answer stands. A trial of a long search costs its walk, not the checks.
  if (walk.found && std::equal(walk.seen.begin(), walk.seen.end(), lastChecked_.begin(),
                               lastChecked_.end(), unchanged))
    return true;
  lastChecked_.clear();
  if (groupsMatter(walk)) changers_.resolveGroups();
  for (const PathChanger& changer : changers_.all()) {
    for (const Walk::Directory& directory : walk.directories)
      if (!mayAccess(changer, directory.fd, directory.status, nullptr, X_OK)) return false;
    const bool may =
        walk.found
            ? mayAccess(changer, walk.parent, walk.status, walk.last.c_str(), R_OK | W_OK)
            : mayAccess(changer, walk.parent, walk.directories.back().status, nullptr, W_OK | X_OK);
    if (!may) return false;
  }
  if (walk.found) lastChecked_ = walk.seen;
  return true;
}

bool PathGuard::trusts(const std::string& name) {
  if (std::find(trusted_.begin(), trusted_.end(), name) != trusted_.end()) return true;
  if (std::find(guarded_.begin(), guarded_.end(), name) != guarded_.end()) return false;
  for (int attempt = 0; attempt < kMostWalks; ++attempt) {
    Walk steps;
    const bool walked = walk(name, steps);
    if (!walked && errno == EAGAIN) continue;
    // A name whose walk is refused is looked at again by the open, which
    // then reports why.
    if (!walked) return false;
    (changers_.empty() ? trusted_ : guarded_).push_back(name);
    return changers_.empty();
  }
  return false;
}

int PathGuard::open(const std::string& name, int flags, FileOutcome& refusal) {
  // A name of the current directory itself whose directory and file are
  // both as they were at the last check that let it be opened: the same
  // changers, the same answers. The walk's own two looks show it, without
  // the walk's bookkeeping (a search opens the name at every trial).
  if (lastChecked_.size() == 2 && name == lastCheckedName_) {
    // What fstat fills in needs no clearing first: a trial of a search
    // makes these looks every time.
    struct stat directory, file;
    if (fstat(directory_, &directory) == 0 &&
        fstatat(directory_, name.c_str(), &file, AT_SYMLINK_NOFOLLOW) == 0 &&
        unchanged(directory, lastChecked_[0]) && unchanged(file, lastChecked_[1])) {
      int fd;
      do fd = openat(directory_, name.c_str(), flags | O_NOFOLLOW);
      while (fd < 0 && errno == EINTR);
      if (fd < 0 && errno != ELOOP) {
        refusal = fileFailure(errno);
        return -1;
      }
      struct stat opened;
      if (fd >= 0 && fstat(fd, &opened) == 0 && sameFile(opened, file)) return fd;
      if (fd >= 0) ::close(fd);  // another file took the name: the walk decides
    }
  }
  for (int attempt = 0; attempt < kMostWalks; ++attempt) {
    Walk steps;
    if (!walk(name, steps)) {
      if (errno == EAGAIN) continue;
      const int error = errno;
      refusal = fileFailure(error);
      if (error == ENOENT)
        refusal = {steps.throughLink ? FileFault::linkToNothing : FileFault::missing};
      errno = error;
      return -1;
    }
    if (!steps.found) {
      refusal = {steps.throughLink ? FileFault::linkToNothing : FileFault::missing};
      errno = ENOENT;
      return -1;
    }
    if (!changersMayWrite(steps)) return refuseUntrusted(refusal);
    // The fast look above is for a name of the current directory only.
    lastCheckedName_ = steps.directories.size() == 1 && steps.seen.size() == 2 ? name : "";
    int fd;
    do fd = openat(steps.parent, steps.last.c_str(), flags | O_NOFOLLOW);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      if (errno == ELOOP) continue;  // turned into a link since it was checked
      refusal = fileFailure(errno);
      return -1;
    }
    struct stat opened {};
    if (fstat(fd, &opened) == 0 && sameFile(opened, steps.status)) return fd;
    ::close(fd);  // another file took the name since it was checked
  }
  // The name changes between every look and open: not to be trusted.
  return refuseUntrusted(refusal);
}

int PathGuard::create(const std::string& name, FileOutcome& refusal, bool& exists) {
  exists = false;
  Walk steps;
  for (int attempt = 0; !walk(name, steps); ++attempt) {
    if (errno != EAGAIN || attempt + 1 == kMostWalks) {
      refusal = fileFailure(errno);
      return -1;
    }
  }
  if (steps.found || steps.throughLink) {
    exists = true;
    return -1;
  }
  if (!changersMayWrite(steps)) return refuseUntrusted(refusal);
  int fd;
  do
    fd = openat(steps.parent, steps.last.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    exists = errno == EEXIST;
    refusal = fileFailure(errno);
    return -1;
  }
  // A file made in a directory that others control belongs to the
  // directory's owner and group, as if they had made it.
  // A file that cannot be looked at, or not given to them, goes again: it
  // would stay root's in their directory, and every later run refuse it.
  const struct stat& place = steps.directories.back().status;
  struct stat made {};
  const bool known = fstat(fd, &made) == 0;
  if (!known || ((made.st_uid != place.st_uid || made.st_gid != place.st_gid) &&
                 fchown(fd, place.st_uid, place.st_gid) != 0)) {
    unlinkat(steps.parent, steps.last.c_str(), 0);
    ::close(fd);
    return refuseUntrusted(refusal);
  }
  return fd;
}

}  // namespace vexdrift::platform
