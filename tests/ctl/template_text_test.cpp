// The ready-made schedules and break windows as text and JSON.

#include "ctl/template_text.hpp"

#include <gtest/gtest.h>

#include "core/app/schedule_template.hpp"

namespace vantry::ctl {
namespace {

// Checks the text and the JSON that are made from the template catalogue against the templates
// themselves. A table of hand-built windows fixes the wording of windowText, and the catalogue
// test then uses windowText to look for each generated window inside its template's section of
// templatesText. Three sections are also compared whole, which pins their headings, indents and
// line order. The JSON is encoded and parsed again before its fields are decoded, so it is
// compared in the form a reader of the output would get.
BreakWindow window(std::string start, std::string end, std::optional<std::vector<int64_t>> days,
                   std::optional<std::string> name) {
    BreakWindow result;
    result.start = std::move(start);
    result.end = std::move(end);
    result.days = std::move(days);
    result.name = std::move(name);
    return result;
}

// The part of the catalogue text that describes one template.
std::string section(const std::string& text, const std::string& id) {
    // Takes the first place where the id is followed by a colon and a space. An id that is not
    // found gives an empty text, which then fails the comparison in the calling test.
    const size_t from = text.find(id + ": ");
    if (from == std::string::npos) return "";
    const size_t to = text.find("\n\n", from);
    // The blank line after a section ends it, but the first of its two line breaks is kept, so the
    // last line of the section ends like the others. The last template has no blank line after it
    // and runs to the end of the text.
    return text.substr(from, to == std::string::npos ? std::string::npos : to + 1 - from);
}

TEST(TemplateTextTest, WindowTextShowsDaysTimesAndName) {
    using Days = std::vector<int64_t>;
    struct Case {
        BreakWindow window;
        std::string text;
    };
    // Days count from 1 for Sunday to 7 for Saturday, so {4} is Wednesday. {6, 2, 3, 5, 4} is
    // sorted into one run, Mon–Fri, while the two neighbours {1, 7} are listed with a comma. In
    // {4, 2, 2, 9} the second 2 and the 9 fall away, leaving Mon and Wed. {9} leaves nothing and
    // must read "No day", not "Every day" as an empty list does.
    const std::vector<Case> cases = {
        {window("12:00", "13:00", std::nullopt, "Lunch"), "Every day 12:00–13:00 Lunch"},
        {window("12:00", "13:00", Days{}, "Lunch"), "Every day 12:00–13:00 Lunch"},
        {window("12:00", "13:00", Days{1, 2, 3, 4, 5, 6, 7}, "Lunch"), "Every day 12:00–13:00 Lunch"},
        {window("12:00", "13:00", Days{6, 2, 3, 5, 4}, "Lunch"), "Mon–Fri 12:00–13:00 Lunch"},
        {window("07:15", "07:45", Days{4}, "Run"), "Wed 07:15–07:45 Run"},
        {window("22:00", "02:00", Days{3, 4, 5, 6, 7}, "Late"), "Tue–Sat 22:00–02:00 (next day) Late"},
        {window("09:00", "09:00", Days{1, 7}, "Day off"), "Sat, Sun 09:00–09:00 (24 hours) Day off"},
        // Runs may wrap past Sunday; days are listed from Monday.
        {window("10:00", "11:00", Days{1, 2, 6, 7}, "Long weekend"), "Fri–Mon 10:00–11:00 Long weekend"},
        {window("10:00", "11:00", Days{1, 2, 3, 4, 5}, "Week"), "Sun–Thu 10:00–11:00 Week"},
        {window("10:00", "11:00", Days{4, 2, 2, 9}, "Break"), "Mon, Wed 10:00–11:00 Break"},
        {window("10:00", "11:00", Days{9}, "Break"), "No day 10:00–11:00 Break"},
        // Without a name, or with only spaces, a window is a break.
        {window("10:00", "11:00", std::nullopt, std::nullopt), "Every day 10:00–11:00 Break"},
        {window("10:00", "11:00", std::nullopt, "  "), "Every day 10:00–11:00 Break"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(windowText(c.window), c.text);
    }
}

TEST(TemplateTextTest, CatalogueListsEveryTemplateInOrder) {
    const std::string text = templatesText();
    size_t previous = 0;
    for (const ScheduleTemplate& entry : ScheduleTemplate::all()) {
        SCOPED_TRACE(entry.id);
        // The search starts at the beginning of the text each time, so a template out of order is
        // found at too small a position and fails the order check, rather than not being found at
        // all.
        const size_t at = text.find(entry.id + ": " + entry.name + "\n  " + entry.tagline + "\n");
        // Must stop the test: adding 1 to npos gives 0, and the order check for the next template
        // would then pass anywhere.
        ASSERT_NE(at, std::string::npos);
        EXPECT_GE(at, previous);
        previous = at + 1;
        // Every generated window is listed under its template.
        const std::string part = section(text, entry.id);
        for (const BreakWindow& generated : entry.windows(entry.defaults)) {
            // The indent before and the line break after make this match a whole line. For the
            // last window of a section that works because section() keeps the final line break.
            EXPECT_NE(part.find("\n    " + windowText(generated) + "\n"), std::string::npos)
                << windowText(generated);
        }
    }
}

TEST(TemplateTextTest, CatalogueShowsRangesDaysAndWindowsOfKnownTemplates) {
    const std::string text = templatesText();
    // The windows are the time left open by the blocked hours: work from 09:00 to 18:00 on Mon–Fri
    // gives 18:00–09:00 after hours, plus lunch and the two free days. These texts hold the
    // templates' default values, so changing a default means changing them too.
    EXPECT_EQ(section(text, "workday"),
              "workday: Workday\n"
              "  Blocked during work hours, apart from lunch. Evenings and days off are open.\n"
              "  Work hours: 09:00–18:00\n"
              "  Work days: Mon–Fri\n"
              "  Break windows with these defaults:\n"
              "    Mon–Fri 12:30–13:30 Lunch\n"
              "    Mon–Fri 18:00–09:00 (next day) After hours\n"
              "    Sat, Sun 09:00–09:00 (24 hours) Day off\n");
    EXPECT_EQ(section(text, "digital-sunset"),
              "digital-sunset: Digital sunset\n"
              "  Feeds go dark in the evening and come back in the morning.\n"
              "  Blocked: 21:00–07:00\n"
              "  Blocked days: Every day\n"
              "  Break windows with these defaults:\n"
              "    Every day 07:00–21:00 Daytime\n");
    // Only the days matter: no range line.
    EXPECT_EQ(section(text, "weekends"),
              "weekends: Weekends only\n"
              "  Blocked around the clock on weekdays. The weekend is yours.\n"
              "  Blocked days: Mon–Fri\n"
              "  Break windows with these defaults:\n"
              "    Sat, Sun 00:00–00:00 (24 hours) Weekend\n");
}

TEST(TemplateTextTest, JsonHoldsEachTemplateWithItsWindows) {
    const json::Json list = json::parse(json::encode(templatesJson()));
    const std::vector<ScheduleTemplate>& all = ScheduleTemplate::all();
    // The loop indexes both lists with the same i, so a difference in length has to end the test
    // here.
    ASSERT_EQ(list.size(), all.size());
    for (size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(all[i].id);
        EXPECT_EQ(json::required<std::string>(list[i], "id"), all[i].id);
        EXPECT_EQ(json::required<std::string>(list[i], "name"), all[i].name);
        const json::Json& defaults = list[i].at("defaults");
        ScheduleTemplateOptions options{json::required<int64_t>(defaults, "rangeStart"),
                                        json::required<int64_t>(defaults, "rangeEnd"), std::nullopt,
                                        json::required<bool>(defaults, "freeOutsideRange")};
        // Days stay unset unless the JSON carries them, so defaults without days compare equal
        // only if none are read back.
        if (const json::Json* days = json::field(defaults, "days"))
            options.days = json::asList<int64_t>(*days);
        EXPECT_EQ(options, all[i].defaults);
        // Windows come back through BreakWindow's own decoder; only their ids are new.
        auto windows = json::asList(list[i].at("windows"), BreakWindow::decode);
        auto expected = all[i].windows(all[i].defaults);
        ASSERT_EQ(windows.size(), expected.size());
        for (size_t w = 0; w < windows.size(); ++w) {
            windows[w].id = expected[w].id;
            EXPECT_EQ(windows[w], expected[w]);
        }
    }
    // The numbers 6 and 8 are positions in ScheduleTemplate::all(). Adding, removing or moving a
    // template before them makes these two checks look at another entry. A template without a
    // suggested focus name leaves the key out instead of writing null.
    EXPECT_EQ(list[6].at("rangeRole"), "blockedHours");
    EXPECT_FALSE(list[8].contains("suggestedFocusName"));
}

}  // namespace
}  // namespace vantry::ctl
