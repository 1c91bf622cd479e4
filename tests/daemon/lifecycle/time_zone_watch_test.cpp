#include "daemon/lifecycle/time_zone_watch.hpp"

#include <gtest/gtest.h>

#include "support/log_recorder.hpp"

namespace vantry {
namespace {

// Dereferences the parse result unchecked, so the text must be a valid ISO 8601 time.
Moment utc(const char* text) { return *parseISO8601(text); }

std::optional<std::string> previousName(const TimeZoneWatch::Zones& zones) {
    if (!zones.previous) return std::nullopt;
    return zones.previous->zoneName();
}

TEST(TimeZoneWatchTest, AChangeAnswersBothZonesForADayThenOnlyTheNewOne) {
    const Calendar berlin = Calendar::named("Europe/Berlin");
    const Calendar athens = Calendar::named("Europe/Athens");
    const Calendar lisbon = Calendar::named("Europe/Lisbon");
    const Moment start = utc("2025-03-04T08:00:00Z");
    testing::LogRecorder logs;
    TimeZoneWatch watch;

    EXPECT_EQ(previousName(watch.observe(berlin, start)),
              std::nullopt);  // the first zone is in force at once
    EXPECT_TRUE(logs.lines().empty());

    const Moment changed = utc("2025-03-04T10:00:00Z");
    TimeZoneWatch::Zones zones = watch.observe(athens, changed);
    EXPECT_EQ(zones.current.zoneName(), "Europe/Athens");
    EXPECT_EQ(previousName(zones), "Europe/Berlin");
    EXPECT_TRUE(
        logs.contains("time zone changed from Europe/Berlin to Europe/Athens \u2014 it takes full effect at "
                      "2025-03-05 10:00:00 +0000, until then the stricter of both zones applies"))
        << ::testing::PrintToString(logs.lines());
    // The change was seen on 4 March at 10:00:00, so the old zone counts up to 09:59:59 the next
    // day and is gone exactly at 10:00:00.
    EXPECT_EQ(previousName(watch.observe(athens, utc("2025-03-05T09:59:59Z"))), "Europe/Berlin");
    EXPECT_EQ(previousName(watch.observe(athens, utc("2025-03-05T10:00:00Z"))), std::nullopt);

    // A second change while the first settles keeps the zone in full effect until the last one settles.
    watch.observe(lisbon, utc("2025-03-06T08:00:00Z"));
    // Lisbon was seen for an hour only and never came into full effect, so Athens remains the
    // previous zone. The day starts again with this change: it ends on the 7th at 09:00, not at
    // 08:00.
    zones = watch.observe(berlin, utc("2025-03-06T09:00:00Z"));
    EXPECT_EQ(zones.current.zoneName(), "Europe/Berlin");
    EXPECT_EQ(previousName(zones), "Europe/Athens");
    EXPECT_EQ(previousName(watch.observe(berlin, utc("2025-03-07T08:59:59Z"))), "Europe/Athens");

    // Back to the zone in full effect: nothing left to settle.
    logs.clear();
    // One second before Berlin would have settled. Athens is still in full effect at that point,
    // so the return needs no waiting time.
    EXPECT_EQ(previousName(watch.observe(athens, utc("2025-03-07T08:59:59Z"))), std::nullopt);
    EXPECT_TRUE(logs.contains(
        "time zone changed from Europe/Berlin back to Europe/Athens \u2014 in full effect at once"));
}

}  // namespace
}  // namespace vantry
