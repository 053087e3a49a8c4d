#include "platform/posix/files/mount_table.h"

#include <charconv>
#include <string>

namespace vexdrift::platform {

namespace {

// The next part of `text` up to `separator`, taken off its front: a line
// of a table ('\n'), a field of a line (' ', fields being separated by
// single spaces; a space in a name is written \040), an option of a
// field's comma-separated options (',').
std::string_view nextPart(std::string_view& text, char separator) {
  const std::size_t end = text.find(separator);
  std::string_view part = text.substr(0, end);
  text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  return part;
}

std::string_view nextLine(std::string_view& text) { return nextPart(text, '\n'); }
std::string_view nextField(std::string_view& line) { return nextPart(line, ' '); }
std::string_view nextOption(std::string_view& options) { return nextPart(options, ','); }

// A device as the mount table names it, "major:minor".
std::string deviceName(unsigned major, unsigned minor) {
  return std::to_string(major) + ":" + std::to_string(minor);
}

// Whether a line of the mount table is of `device` (deviceName): then
// the line is left at the field after it, the root.
bool ofDevice(std::string_view& line, std::string_view device) {
  nextField(line);  // mount id
  nextField(line);  // parent id
  return nextField(line) == device;
}

bool toNumber(std::string_view text, unsigned long& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc{} && end == text.data() + text.size() && !text.empty();
}

// FUSE's own type and its subtypes ("fuse.sshfs"), and FUSE on a block
// device.
bool toldByProcess(std::string_view type) {
  return type == "fuse" || type == "fuseblk" || type.substr(0, 5) == "fuse.";
}

}  // namespace

// A line: mount id, parent id, major:minor, root, mount point, mount
// options, optional fields up to a lone "-", then the file-system type,
// the source and the file system's own options. FUSE names the user who
// mounted it in its options as user_id=N.
MountTeller mountTeller(std::string_view mountTable, unsigned major, unsigned minor,
                        uid_t& mounter) {
  const std::string device = deviceName(major, minor);
  while (!mountTable.empty()) {
    std::string_view line = nextLine(mountTable);
    if (!ofDevice(line, device)) continue;
    std::string_view field;
    do field = nextField(line);
    while (!line.empty() && field != "-");
    if (field != "-") return MountTeller::unknown;  // a line of an unknown layout
    const std::string_view type = nextField(line);
    nextField(line);
    if (!toldByProcess(type)) return MountTeller::kernel;
    std::string_view options = nextField(line);
    while (!options.empty()) {
      const std::string_view option = nextOption(options);
      unsigned long user = 0;
      if (option.substr(0, 8) == "user_id=" && toNumber(option.substr(8), user)) {
        mounter = static_cast<uid_t>(user);
        return MountTeller::process;
      }
    }
    return MountTeller::unknown;
  }
  return MountTeller::unknown;
}

std::vector<std::string> mountPoints(std::string_view mountTable, unsigned major, unsigned minor) {
  const std::string device = deviceName(major, minor);
  std::vector<std::string> points;
  while (!mountTable.empty()) {
    std::string_view line = nextLine(mountTable);
    if (!ofDevice(line, device)) continue;
    nextField(line);  // the root of the mount within the file system
    const std::string_view point = nextField(line);
    if (!point.empty()) points.emplace_back(point);
  }
  return points;
}

std::string userOfMount(std::string_view helperTable, std::string_view mountPoint) {
  while (!helperTable.empty()) {
    std::string_view line = nextLine(helperTable);
    bool here = false;
    std::string user;
    while (!line.empty()) {
      const std::string_view field = nextField(line);
      if (field.substr(0, 7) == "TARGET=") here = field.substr(7) == mountPoint;
      if (field.substr(0, 5) != "OPTS=") continue;
      std::string_view options = field.substr(5);
      while (!options.empty()) {
        const std::string_view option = nextOption(options);
        if (option.substr(0, 5) == "user=") user = option.substr(5);
      }
    }
    if (here && !user.empty()) return user;
  }
  return {};
}

}  // namespace vexdrift::platform
