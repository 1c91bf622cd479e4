#include "core/allowance_ledger.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_root.hpp"

namespace vantry {
namespace {

const Calendar berlin = Calendar::named("Europe/Berlin");
const Calendar tokyo = Calendar::named("Asia/Tokyo");
// The budget is 20 minutes a day; the numbers in the cases are all portions of it.
const Allowance reddit{Allowance::Kind::site, "reddit.com", 20};

// One thing done to the ledger at a local time of Berlin on 2026-03-(10 + day).
struct Step {
    // The operations are: open asks for time, end stops an opening early, settle closes those
    // whose time has run out, restart saves and reloads the ledger, and unblocked reports time
    // that should not count.
    enum Op { open, end, settle, restart, unblocked };
    Op op;
    int day;
    int hour;
    int minute;
    // open: the minutes asked (absent: all that is left); unblocked: seconds.
    std::optional<int64_t> amount = {};
    // open: the minutes expected granted (0: refused as nothing left, -1: already open);
    // end and settle: the minutes the ended opening spent (-1: none ended).
    int64_t expected = 0;
    // The zone changed from Berlin to Tokyo within the day: the day is named in both zones,
    // Tokyo's first.
    bool zoneChanged = false;
};

// The days used fall before the change to summer time on 29 March, so Berlin stays at UTC+1
// throughout.
Moment at(const Step& step) {
    return berlin.moment(2026, 3, unsigned(10 + step.day), step.hour, step.minute);
}

// The first key is the day a new opening is filed under; charges under any of the keys count as
// spent today. At 16:30 in Berlin the keys are 2026-03-11 (Tokyo) and 2026-03-10 (Berlin), so the
// 20 minutes charged under the 10th still leave nothing.
std::vector<std::string> todayKeys(const Step& step) {
    if (step.zoneChanged) return {tokyo.dayKey(at(step)), berlin.dayKey(at(step))};
    return {berlin.dayKey(at(step))};
}

struct Case {
    const char* name;
    std::vector<Step> steps;
    // Whole minutes, with the full grant of an opening that is still running already taken off.
    int64_t minutesLeft;  // after the last step, on its day
};

TEST(AllowanceLedgerTest, AccountsOnTrustedTime) {
    using S = Step;
    // Two traces. Ending early: 10 of 20 minutes are charged at 10:00, ending at 10:03 gives 7
    // back, so the next opening gets 17 and leaves 0. Unblocked time: 10 minutes less 240 seconds
    // makes 6 spent and 14 left. Across midnight, the 20 minutes opened at 23:50 stay charged to
    // the first day, so 5 minutes opened at 00:10 leave 15 of the new day's budget.
    const std::vector<Case> cases = {
        {"two openings in a day take the budget once",
         {{S::open, 0, 10, 0, 5, 5},
          {S::settle, 0, 10, 5, {}, 5},
          {S::open, 0, 11, 0, {}, 15},
          {S::settle, 0, 11, 15, {}, 15},
          {S::open, 0, 12, 0, 1, 0}},
         0},
        {"asking more than is left gives what is left",
         {{S::open, 0, 10, 0, 12, 12}, {S::settle, 0, 10, 12, {}, 12}, {S::open, 0, 11, 0, 30, 8}},
         0},
        {"ending early keeps the rest",
         {{S::open, 0, 10, 0, 10, 10}, {S::end, 0, 10, 3, {}, 3}, {S::open, 0, 10, 4, {}, 17}},
         0},
        {"an opening is not opened twice",
         {{S::open, 0, 10, 0, 5, 5}, {S::open, 0, 10, 1, 5, -1}, {S::settle, 0, 10, 4, {}, -1}},
         15},
        {"an opening across midnight is the day's it started on, and ends on time",
         {{S::open, 0, 23, 50, 20, 20},
          {S::open, 1, 0, 5, 5, -1},
          {S::settle, 1, 0, 9, {}, -1},
          {S::settle, 1, 0, 10, {}, 20},
          {S::open, 1, 0, 10, 5, 5}},
         15},
        {"the budget is whole again exactly at midnight",
         {{S::open, 0, 23, 0, {}, 20},
          {S::settle, 0, 23, 20, {}, 20},
          {S::open, 0, 23, 59, 1, 0},
          {S::open, 1, 0, 0, {}, 20}},
         0},
        {"a restart in the middle keeps the opening and its charge",
         {{S::open, 0, 10, 0, 10, 10},
          {S::restart, 0, 10, 5},
          {S::open, 0, 10, 6, 5, -1},
          {S::settle, 0, 10, 10, {}, 10}},
         10},
        {"a restart after an early end keeps what was given back",
         {{S::open, 0, 10, 0, 10, 10}, {S::end, 0, 10, 2, {}, 2}, {S::restart, 0, 10, 3}},
         18},
        {"time set back before the opening's start closes it without giving back",
         {{S::open, 0, 10, 0, 10, 10}, {S::settle, 0, 9, 0, {}, 0}, {S::open, 0, 9, 1, {}, 10}},
         0},
        {"a zone change starts no new day",
         // 16:30 in Berlin is 00:30 the next day in Tokyo.
         {{S::open, 0, 15, 0, {}, 20},
          {S::settle, 0, 15, 20, {}, 20},
          {S::open, 0, 16, 30, 5, 0, /*zoneChanged=*/true}},
         0},
        {"time when the site was not blocked anyway is given back",
         {{S::open, 0, 10, 0, 10, 10}, {S::unblocked, 0, 10, 5, 240}, {S::settle, 0, 10, 10, {}, 6}},
         14},
        {"ending early gives back the unblocked time too",
         {{S::open, 0, 10, 0, 10, 10}, {S::unblocked, 0, 10, 2, 60}, {S::end, 0, 10, 4, {}, 3}},
         17},
    };
    const testing::TempRoot root;
    // The cases share one file, which is harmless because a restart step writes it before reading
    // it.
    const std::filesystem::path file = root.path() / "allowance-spent.json";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new ledger for each case, so no charge leaks from one case into the next.
        AllowanceLedger ledger;
        for (size_t index = 0; index < c.steps.size(); ++index) {
            const Step& step = c.steps[index];
            SCOPED_TRACE("step " + std::to_string(index));
            switch (step.op) {
                case Step::open: {
                    const AllowanceLedger::Use use =
                        ledger.open(reddit, step.amount, at(step), todayKeys(step));
                    if (step.expected == 0) {
                        EXPECT_EQ(use.result, AllowanceLedger::UseResult::nothingLeft);
                    } else if (step.expected < 0) {
                        EXPECT_EQ(use.result, AllowanceLedger::UseResult::alreadyOpen);
                    } else {
                        // The opening is only looked at after a grant. A failed ASSERT leaves the
                        // whole test, so the later cases do not run.
                        ASSERT_EQ(use.result, AllowanceLedger::UseResult::opened);
                        EXPECT_EQ(use.opening.start, at(step));
                        // The end follows the minutes granted, not those asked: 30 asked at 11:00
                        // with 8 left ends at 11:08.
                        EXPECT_EQ(use.opening.until, Calendar::addingMinutes(at(step), step.expected));
                        // The day is fixed at the start, and an opening that runs past midnight
                        // keeps it.
                        EXPECT_EQ(use.opening.dayKey, todayKeys(step).front());
                    }
                    break;
                }
                case Step::end:
                case Step::settle: {
                    std::vector<AllowanceOpening> ended;
                    if (step.op == Step::end) {
                        // end() gives at most one opening and settle() a list; putting both in a
                        // vector lets them share the checks below.
                        if (auto opening = ledger.end(reddit.name, at(step))) ended.push_back(*opening);
                    } else {
                        ended = ledger.settle(at(step));
                    }
                    if (step.expected < 0) {
                        EXPECT_TRUE(ended.empty());
                        // With nothing ended, the opening must still be there. This tells "not yet
                        // due" from "silently lost".
                        EXPECT_NE(ledger.openingOf(reddit.name), nullptr);
                    } else {
                        ASSERT_EQ(ended.size(), 1u);
                        // Unblocked time is already taken off here, and a clock set back before
                        // the start counts as 0 spent, not as a negative time.
                        EXPECT_EQ(ended[0].spentSeconds(at(step)), step.expected * 60);
                        EXPECT_EQ(ledger.openingOf(reddit.name), nullptr);
                    }
                    break;
                }
                case Step::restart:
                    ledger.write(file);
                    // The ledger is replaced whole by what was read, so anything write() leaves
                    // out of the file would show up in the next step.
                    ledger = AllowanceLedger::load(file);
                    break;
                case Step::unblocked:
                    // The amount is in seconds and must be present for this operation, since it is
                    // dereferenced unchecked.
                    ledger.addUnblocked(reddit.name, *step.amount);
                    break;
            }
        }
        // The division drops part minutes, so a remainder under 60 seconds would not be noticed.
        // The last step's keys decide which day is measured.
        EXPECT_EQ(ledger.secondsLeft(reddit, todayKeys(c.steps.back())) / 60, c.minutesLeft);
    }
}

// The allowance is spent by the second: the last part of a minute can be opened too, and asking for
// more than is left gives what is left.
TEST(AllowanceLedgerTest, TheLastSecondsCanBeSpent) {
    const Moment ten = berlin.moment(2026, 3, 10, 10, 0);
    const std::vector<std::string> today{berlin.dayKey(ten)};
    AllowanceLedger ledger;
    ASSERT_EQ(ledger.open(reddit, 19, ten, today).result, AllowanceLedger::UseResult::opened);
    // Ended 30 s before its time: 90 s are left.
    ASSERT_TRUE(ledger.end(reddit.name, adding(ten, 19 * 60 - 30)));
    EXPECT_EQ(ledger.secondsLeft(reddit, today), 90);

    const Moment later = adding(ten, 3600);
    const AllowanceLedger::Use all = ledger.open(reddit, 5, later, today);
    ASSERT_EQ(all.result, AllowanceLedger::UseResult::opened);
    EXPECT_EQ(all.opening.until, adding(later, 90));
    ledger.settle(adding(later, 90));
    EXPECT_EQ(ledger.secondsLeft(reddit, today), 0);
    EXPECT_EQ(ledger.open(reddit, std::nullopt, adding(later, 100), today).result,
              AllowanceLedger::UseResult::nothingLeft);
}

TEST(AllowanceLedgerTest, PrunesDaysBeforeYesterdayAndDecodesStrictly) {
    AllowanceLedger ledger;
    ledger.charges = {
        {"2026-03-08", "reddit.com", 60}, {"2026-03-09", "reddit.com", 60}, {"2026-03-10", "Steam", 600}};
    // Noon on the 10th makes the 9th yesterday: the charge of the 8th goes, that of the 9th stays.
    ledger.prune(berlin.moment(2026, 3, 10, 12, 0), berlin);
    const std::vector<AllowanceCharge> kept = {{"2026-03-09", "reddit.com", 60},
                                               {"2026-03-10", "Steam", 600}};
    EXPECT_EQ(ledger.charges, kept);

    // A missing list of charges reads as an empty ledger, but a charge without its amount is an
    // error, as the last check shows.
    EXPECT_EQ(AllowanceLedger::decode(json::parse("{}")), AllowanceLedger{});
    EXPECT_EQ(AllowanceLedger::decode(ledger.encode()), ledger);
    EXPECT_THROW(AllowanceLedger::decode(json::parse(R"({"charges":[{"dayKey":"2026-03-10","name":"x"}]})")),
                 json::DecodeError);
}

}  // namespace
}  // namespace vantry
