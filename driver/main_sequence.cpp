/*
 * Takes one run through its steps in a fixed order: parameters and data file, banner, search,
 * fighter count, formation, report, record write, close. Each step goes through atStep with its
 * own FailureSite, so a failure can be told by where it arose. Steps share the global runValues,
 * whose texts are turned into numbers late and whose recordBuffer feeds the report.
 */
#include "driver/main_sequence.h"

#include <optional>
#include <string>

#include "driver/console.h"
#include "driver/number_reader.h"
#include "driver/number_text.h"
#include "driver/parameters.h"
#include "driver/report_colours.h"
#include "sector/data_file.h"
#include "sector/fighter_deployment.h"
#include "sector/target_search.h"
#include "services/conversions.h"
#include "services/random_source.h"
#include "services/run_error.h"
#include "services/run_values.h"
#include "services/sector_record.h"

namespace vexdrift {

std::string_view supportPhoneNumber = VEXDRIFT_SUPPORT_PHONE;

// An unknown code is no error: F:7 gives an empty name, so the report reads "Fighters engaging
// Formation." with two blanks.
std::string_view formationName(int fighterMode) {
  switch (fighterMode) {
    case 0: return "Defensive";
    case 1: return "Toll";
    case 2: return "Offensive";
    default: return "";
  }
}

namespace {

// A run in the wrong directory (a scheduled job that never changed into
// the game's) finds no twdata.dat, makes one and succeeds: one line on
// standard error tells the sysop where, so that cron's mail and a task's
// log show it. The report keeps its bytes.
void noteNewDataFile(const RunSystem& system) {
  std::string directory;
  if (!system.files.currentDirectory(directory).ok()) directory = "the current directory";
  // The caller has to check that notes is not null, as it is by default.
  system.notes->write("vexdrift: there was no twdata.dat in " + directory +
                      ", so a new TWDATA.DAT was made there" + std::string(platform::kTextLineEnd));
}

}  // namespace

RunEnd runMainSequence(std::string_view commandLineTail, const RunSystem& system) {
  if (!atStep(FailureSite::start, [&] {
        // Parsing comes first, so a bad line ends the run before the data file is started.
        if (!parseParameters(commandLineTail)) return false;
        startDataFile(system.files);
        return true;
      }))
    return RunEnd::invalidParameters;

  atStep(FailureSite::banner, [&] {
    clearScreen();
    setColor(kBannerColour);
    writeLine("Vexdrift v1.00 - A TW2002 Random Fighter Generator.");
    writeLine(std::string("Quorvane Support BBS: ") + std::string(supportPhoneNumber));
    writeLine("If you find this program useful, please make a donation to the author.");
    writeLine("");
    reseed(timeOfDaySeconds(system.clock));
    setColor(kProgressColour);
    writeLine("Opening Twdata.Dat for input/output...");
    setColor(kSectorColour);
  });

  const std::optional<TargetSector> target = atStep(FailureSite::sectorSearch, [&] {
    std::optional<TargetSector> found = findTargetSector();
    if (!found) {
      setColor(kAlarmColour);
      writeLine("No sector without fighters found in Twdata.Dat!");
    }
    return found;
  });
  if (!target) return RunEnd::noFreeSector;

  atStep(FailureSite::sectorLine, [&] {
    setColor(kSectorColour);
    writeLine("Sector " + singleText(target->sector) + " Targetted for Fighter Toss");
    // Seeds again between the search and the count, so the time read here bears on the fighters
    // drawn below.
    reseed(timeOfDaySeconds(system.clock));
  });

  atStep(FailureSite::fighterCount, [&] {
    // The maximum becomes a number only here: M:1E999 raises Overflow after the sector line is
    // out, with the record still unwritten.
    drawFighterCount(readNumber(runValues.maxFightersText));
    setColor(kProgressColour);
  });
  atStep(FailureSite::deployment, [&] { deployFighters(readNumber(runValues.formationText)); });

  atStep(FailureSite::reportLines, [&] {
    writeInteger(runValues.recordBuffer.fighterCount());
    writeText(" Fighters invading sector ");
    // Completes the line begun by the count: 37 and sector 500 give " 37  Fighters invading sector
    // 500 ".
    writeSingleLine(target->sector);
    setColor(kSectorColour);
    writeLine("Fighters engaging " +
              std::string(formationName(runValues.recordBuffer.fighterMode())) + " Formation.");
  });

  atStep(FailureSite::recordWrite, [&] { writeSectorRecord(toInt32(target->position)); });
  // Has a site apart from the write's, because a close that fails may come after the record has
  // reached the file.
  atStep(FailureSite::recordClose, [&] { closeDataFile(); });
  // Asked only after the close, so a run that failed earlier leaves no note.
  if (dataFileWasMade() && system.notes) noteNewDataFile(system);

  atStep(FailureSite::closingLines, [&] {
    setColor(kDoneColour);
    writeLine("");
    writeLine("Done! ");
  });
  return RunEnd::completed;
}

}  // namespace vexdrift
