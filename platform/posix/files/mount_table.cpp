#include "platform/posix/files/mount_table.h"

#include <charconv>
#include <string>

namespace vexdrift::platform {

namespace {

// The next field of a line of the table (fields are separated by single
// spaces; a space in a name is written \040).
std::string_view nextField(std::string_view& line) {
  const std::size_t space = line.find(' ');
  std::string_view field = line.substr(0, space);
  line = space == std::string_view::npos ? std::string_view{} : line.substr(space + 1);
  return field;
}

// The next line of a table, and the next of a field's comma-separated
// options.
std::string_view nextLine(std::string_view& text) {
  const std::size_t end = text.find('\n');
  std::string_view line = text.substr(0, end);
  text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  return line;
}

std::string_view nextOption(std::string_view& options) {
  const std::size_t comma = options.find(',');
  std::string_view option = options.substr(0, comma);
  options = comma == std::string_view::npos ? std::string_view{} : options.substr(comma + 1);
  return option;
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
  const std::string device = std::to_string(major) + ":" + std::to_string(minor);
  while (!mountTable.empty()) {
    std::string_view line = nextLine(mountTable);
    nextField(line);
    nextField(line);
    if (nextField(line) != device) continue;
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
  const std::string device = std::to_string(major) + ":" + std::to_string(minor);
  std::vector<std::string> points;
  while (!mountTable.empty()) {
    std::string_view line = nextLine(mountTable);
    nextField(line);
    nextField(line);
    if (nextField(line) != device) continue;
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
