#include "driver/main_sequence.h"

#include <string>

#include "driver/console.h"
#include "driver/number_reader.h"
#include "driver/number_text.h"
#include "driver/parameters.h"
#include "driver/report_colours.h"
#include "sector/data_file.h"
#include "sector/fighter_deployment.h"
#include "sector/sector_record.h"
#include "sector/target_search.h"
#include "services/conversions.h"
#include "services/random_source.h"
#include "services/run_error.h"

namespace vexdrift {

std::string_view supportPhoneNumber = VEXDRIFT_SUPPORT_PHONE;

std::string_view formationName(int fighterMode) {
  switch (fighterMode) {
    case 0: return "Defensive";
    case 1: return "Toll";
    case 2: return "Offensive";
    default: return "";
  }
}

RunEnd runMainSequence(std::string_view commandLineTail, const RunSystem& system) {
  currentSite = FailureSite::start;
  if (!parseParameters(commandLineTail)) return RunEnd::invalidParameters;
  startDataFile(system.files);

  currentSite = FailureSite::banner;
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

  currentSite = FailureSite::sectorSearch;
  if (!findTargetSector()) {
    setColor(kAlarmColour);
    writeLine("No sector without fighters found in Twdata.Dat!");
    return RunEnd::noFreeSector;
  }

  currentSite = FailureSite::sectorLine;
  setColor(kSectorColour);
  writeLine("Sector " + singleText(targetSector) + " Targetted for Fighter Toss");
  reseed(timeOfDaySeconds(system.clock));

  currentSite = FailureSite::fighterCount;
  drawFighterCount(readNumber(maxFightersText));
  setColor(kProgressColour);
  currentSite = FailureSite::deployment;
  deployFighters(readNumber(formationText));

  currentSite = FailureSite::reportLines;
  writeInteger(recordBuffer.fighterCount());
  writeText(" Fighters invading sector ");
  writeSingleLine(targetSector);
  setColor(kSectorColour);
  writeLine("Fighters engaging " + std::string(formationName(recordBuffer.fighterMode())) +
            " Formation.");

  currentSite = FailureSite::recordWrite;
  writeSectorRecord(toInt32(recordPosition));
  currentSite = FailureSite::recordClose;
  closeDataFile();

  currentSite = FailureSite::closingLines;
  setColor(kDoneColour);
  writeLine("");
  writeLine("Done! ");
  return RunEnd::completed;
}

}  // namespace vexdrift
