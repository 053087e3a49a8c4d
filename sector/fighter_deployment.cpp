#include "sector/fighter_deployment.h"

#include <cstdint>
#include <optional>

#include "services/conversions.h"
#include "services/extended_product.h"
#include "services/random_source.h"
#include "services/run_error.h"
#include "services/sector_record.h"

namespace vexdrift {

namespace {

struct Owner {
  std::int16_t code;
  std::string_view notice;
};
// Indexed by the owner draw 1 to 4; a draw of 0 counts as 1, so Sol patrols
// twice as often as each of the others.
constexpr Owner kOwners[] = {
    {0, {}},
    {1152, "This Sector Patrolled by Sol!"},
    {1153, "This Sector Claimed by a Fed StarBase!"},
    {1154, "This Sector Claimed by a Fed StarBase!"},
    {1155, "This Sector Belongs to the StarDock!"},
};

}  // namespace

void drawFighterCount(double maximum) {
  const std::optional<std::int16_t> count = floorOfExtendedProduct16(nextUniform(), maximum);
  if (!count) raiseRunError(kOverflow);
  runValues.recordBuffer.setFighterCount(*count);
}

void deployFighters(double formation) {
  // A draw times 5 has at most 27 significant bits: exact in binary64.
  Single ownerDraw = static_cast<Single>(floorToWhole(static_cast<double>(nextUniform()) * 5));
  runValues.recordBuffer.setFighterMode(toInt16(formation));
  if (compareValues(ownerDraw, 0) == Comparison::equal) ownerDraw = 1;

  int owner = 1;
  for (int r = 1; r <= 4; ++r)
    if (compareValues(ownerDraw, r) == Comparison::equal) owner = r;
  runValues.recordBuffer.setFighterOwner(kOwners[owner].code);
  storeFixedText(runValues.recordBuffer.noticeTextField(), SectorRecord::kNoticeTextWidth,
                 kOwners[owner].notice);
  const char width[] = {static_cast<char>(SectorRecord::kNoticeTextWidth)};
  storeFixedText(runValues.recordBuffer.noticeLengthField(), 1, std::string_view(width, 1));
}

}  // namespace vexdrift
